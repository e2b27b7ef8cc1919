#include "platform/archive/zip_extractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/archive/zip_entry_check.h"

namespace orva::ZipExtractor {
namespace {

struct ZipReadDeleter {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
struct ZipWriteDeleter {
  void operator()(archive* handle) const { archive_write_free(handle); }
};

constexpr int kZipWriteFlags = ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                               ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_PERM;

void maskZipMode(archive_entry* entry) {
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0111) ? 0755 : 0644);
      break;
    case AE_IFDIR: archive_entry_set_perm(entry, 0755); break;
    default: archive_entry_set_perm(entry, 0777); break;  // a link's own mode means nothing
  }
}

std::string zipLibraryWords(archive* handle, std::string_view fallback) {
  const char* words = archive_error_string(handle);
  return words ? std::string(words) : std::string(fallback);
}

class ZipEntryWriter {
 public:
  ZipEntryWriter(archive* reader, archive* writer, const Limits& limits)
      : reader_(reader), writer_(writer), limits_(limits) {}

  std::optional<Refusal> write(archive_entry* entry) {
    if (++entries_ > limits_.entries) {
      return Refusal{"more than " + std::to_string(limits_.entries) + " entries"};
    }
    if (auto refusal = check_.refusalOf(entry)) return refusal;
    const std::string path = archive_entry_pathname(entry);
    // An honest header announces a bomb before a byte of it is written.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits_.bytes - bytes_) {
      return tooMuch();
    }
    maskZipMode(entry);
    if (archive_write_header(writer_, entry) < ARCHIVE_WARN) {
      return Refusal::ofEntry(path, zipLibraryWords(writer_, "cannot be written"));
    }
    if (auto refusal = copyData(path)) return refusal;
    if (archive_write_finish_entry(writer_) < ARCHIVE_WARN) {
      return Refusal::ofEntry(path, zipLibraryWords(writer_, "cannot be written"));
    }
    return std::nullopt;
  }

 private:
  Refusal tooMuch() const {
    return {"more than " + std::to_string(limits_.bytes) + " bytes unpacked"};
  }

  std::optional<Refusal> copyData(const std::string& path) {
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int read = archive_read_data_block(reader_, &block, &size, &offset);
      if (read == ARCHIVE_EOF) return std::nullopt;
      if (read < ARCHIVE_WARN)
        return Refusal::ofEntry(path, zipLibraryWords(reader_, "unreadable"));
      if (size > limits_.bytes - bytes_) return tooMuch();
      bytes_ += size;
      if (archive_write_data_block(writer_, block, size, offset) < ARCHIVE_WARN) {
        return Refusal::ofEntry(path, zipLibraryWords(writer_, "cannot be written"));
      }
    }
  }

  archive* reader_;
  archive* writer_;
  const Limits& limits_;
  ZipEntryCheck check_;
  std::uint64_t entries_ = 0;
  std::uint64_t bytes_ = 0;
};

// Runs in a thread whose working folder is `folder`: the writer places entries relative to it.
std::optional<Refusal> extractHere(const std::filesystem::path& zip, const Limits& limits) {
  std::unique_ptr<archive, ZipReadDeleter> reader(archive_read_new());
  std::unique_ptr<archive, ZipWriteDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return Refusal{"no archive reader"};
  archive_read_support_format_zip_seekable(reader.get());
  archive_write_disk_set_options(writer.get(), kZipWriteFlags);
  if (archive_read_open_filename(reader.get(), zip.c_str(), 1 << 16) != ARCHIVE_OK) {
    return Refusal{zipLibraryWords(reader.get(), "not a zip archive")};
  }
  ZipEntryWriter entries(reader.get(), writer.get(), limits);
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    if (next < ARCHIVE_WARN) return Refusal{zipLibraryWords(reader.get(), "unreadable entry")};
    if (auto refusal = entries.write(entry)) return refusal;
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return Refusal{zipLibraryWords(writer.get(), "cannot finish")};
  }
  return std::nullopt;
}

std::string zipSystemWords(const std::filesystem::path& path) {
  return path.string() + ": " + std::generic_category().message(errno);
}

}  // namespace

std::optional<Refusal> extract(const std::filesystem::path& zip,
                               const std::filesystem::path& folder, const Limits& limits) {
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folderFd < 0) return Refusal{zipSystemWords(folder)};
  const auto absoluteZip = std::filesystem::absolute(zip);
  std::optional<Refusal> refusal;
  // The working folder is the process's: a thread of its own that stops sharing it can move into
  // the folder without moving any other thread.
  std::thread([&] {
    if (::unshare(CLONE_FS) != 0 || ::fchdir(folderFd) != 0) {
      refusal = Refusal{zipSystemWords(folder)};
      return;
    }
    ::umask(022);
    refusal = extractHere(absoluteZip, limits);
  }).join();
  ::close(folderFd);
  return refusal;
}

}  // namespace orva::ZipExtractor
