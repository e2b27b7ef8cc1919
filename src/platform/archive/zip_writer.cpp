/*
 * Walks a folder, then streams each path it found into a zip through libarchive. writeFolder makes
 * the whole list first, opens the archive and hands the paths one at a time to addZipEntry, which
 * writes a header and, for a regular file, its bytes. The first problem ends the run and comes
 * back as text, leaving on disk whatever was written by then. The deleters free libarchive's
 * objects on these early returns too.
 */
#include "platform/archive/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace orva::ZipWriter {
namespace {

namespace fs = std::filesystem;

struct ZipArchiveDeleter {
  void operator()(archive* handle) const { archive_write_free(handle); }
};
struct ZipEntryDeleter {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

std::string zipWriterWords(archive* handle) {
  const char* words = archive_error_string(handle);
  return words ? words : "the archive cannot be written";
}

// The folder and everything below it, parents before what they hold, in path order.
std::vector<fs::path> zipWriterListing(const fs::path& folder, std::error_code& error) {
  std::vector<fs::path> paths{folder};
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    paths.push_back(it->path());
  }
  std::sort(paths.begin() + 1, paths.end());
  return paths;
}

std::optional<std::string> addZipEntry(archive* zip, const fs::path& path,
                                       const std::string& name) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return path.string() + ": cannot be read";
  std::unique_ptr<archive_entry, ZipEntryDeleter> entry(archive_entry_new());
  archive_entry_set_pathname(entry.get(), name.c_str());
  archive_entry_copy_stat(entry.get(), &status);
  std::error_code error;
  if (S_ISLNK(status.st_mode)) {
    const auto target = fs::read_symlink(path, error);
    if (error) return path.string() + ": " + error.message();
    archive_entry_set_symlink(entry.get(), target.c_str());
    archive_entry_set_size(entry.get(), 0);
  } else if (!S_ISREG(status.st_mode)) {
    // Folders and other special files carry no data after their header, yet stat may report a size
    // for them, so the entry must say 0.
    archive_entry_set_size(entry.get(), 0);
  }
  if (archive_write_header(zip, entry.get()) != ARCHIVE_OK) return zipWriterWords(zip);
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  std::vector<char> buffer(1 << 16);
  while (file) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto count = file.gcount();
    if (count > 0 && archive_write_data(zip, buffer.data(), static_cast<std::size_t>(count)) < 0) {
      return zipWriterWords(zip);
    }
  }
  // A stream that never opened skips the loop without reaching end of file, so this catches a
  // failed open as well as a read that broke off.
  if (!file.eof()) return path.string() + ": cannot be read";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> writeFolder(const fs::path& folder, const fs::path& zip) {
  std::error_code error;
  const auto paths = zipWriterListing(folder, error);
  if (error) return folder.string() + ": " + error.message();
  std::unique_ptr<archive, ZipArchiveDeleter> writer(archive_write_new());
  if (!writer) return "no archive writer";
  archive_write_set_format_zip(writer.get());
  archive_write_zip_set_compression_deflate(writer.get());
  fs::remove(zip, error);
  if (archive_write_open_filename(writer.get(), zip.c_str()) != ARCHIVE_OK) {
    return zipWriterWords(writer.get());
  }
  // A trailing slash leaves the filename empty: /a/b/ takes b from its parent path /a/b, while
  // /a/b gives b directly. A file /a/b/x is then stored as b/x, and the folder itself as b/.
  const auto top = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
  for (const auto& path : paths) {
    const auto name = (top / path.lexically_relative(folder)).lexically_normal().string();
    if (auto problem = addZipEntry(writer.get(), path, name)) return problem;
  }
  // Closing writes the zip's central directory and can still fail; left to the deleter, that error
  // would be lost.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return zipWriterWords(writer.get());
  return std::nullopt;
}

}  // namespace orva::ZipWriter
