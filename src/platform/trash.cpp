/*
 * Moves an item into a Trash folder on its own file system and records its old path and the time.
 * The home Trash is prepared first and its device number compared with the item's, since a rename
 * cannot cross file systems; failing that, a folder at the top of the item's file system is used.
 * Creating the info file claims a name, the record is written and closed, and the rename comes
 * last. A failure after the claim is followed by removing the info file.
 */
#include "platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace orva {
namespace {

namespace fs = std::filesystem;

// Has to run before another call can change errno.
std::error_code trashLastError() { return {errno, std::generic_category()}; }

// A folder of the Trash, made with mode 0700; an existing one must be a real folder of ours.
std::error_code trashEnsureFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return trashLastError();
  // lstat does not follow links, so a link in the folder's place is refused even when it points to
  // a folder of the user's.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return trashLastError();
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return std::make_error_code(std::errc::permission_denied);
  }
  return {};
}

std::error_code trashEnsureLayout(const fs::path& trash) {
  std::error_code error;
  fs::create_directories(trash.parent_path(), error);
  if (error) return error;
  // mkdir makes one level at a time, so the Trash itself has to come before its two subfolders.
  for (const auto& folder : {trash, trash / "files", trash / "info"}) {
    if (const auto failed = trashEnsureFolder(folder)) return failed;
  }
  return {};
}

// The top of the file system `path` lies on: the last parent on the same device.
fs::path trashTopOf(const fs::path& path, dev_t device) {
  fs::path top = path;
  // With a drive mounted at /mnt/usb, /mnt/usb/a/b climbs to /mnt/usb and stops there, because
  // /mnt has another device number.
  while (top.has_parent_path() && top.parent_path() != top) {
    struct stat info {};
    if (::stat(top.parent_path().c_str(), &info) != 0 || info.st_dev != device) break;
    top = top.parent_path();
  }
  return top;
}

std::string trashDeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// Claims a name in the Trash by making its info file exclusively; the name and the open file.
std::variant<std::pair<std::string, int>, std::error_code> trashClaimName(const fs::path& trash,
                                                                          const std::string& name) {
  // Tries "a.txt", then "a.txt.2" up to "a.txt.9999". O_EXCL lets only one process create a given
  // info file; the lstat passes over names in "files" that have no info file, which the later
  // rename could otherwise replace. The caller must close the descriptor.
  for (int attempt = 1; attempt < 10'000; ++attempt) {
    const auto candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
    struct stat existing {};
    if (::lstat((trash / "files" / candidate).c_str(), &existing) == 0) continue;
    const auto info = trash / "info" / (candidate + ".trashinfo");
    const int descriptor = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) return std::pair{candidate, descriptor};
    if (errno != EEXIST) return trashLastError();
  }
  return std::make_error_code(std::errc::file_exists);
}

std::error_code trashWriteAll(int descriptor, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const auto wrote = ::write(descriptor, text.data() + written, text.size() - written);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return trashLastError();
    written += static_cast<std::size_t>(wrote);
  }
  return {};
}

}  // namespace

fs::path Trash::homeTrash() {
  // A relative or empty XDG_DATA_HOME is ignored in favour of HOME.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && fs::path(data).is_absolute()) {
    return fs::path(data) / "Trash";
  }
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".local/share/Trash";
}

std::variant<fs::path, std::error_code> Trash::put(const fs::path& item) {
  return put(item, homeTrash());
}

std::variant<fs::path, std::error_code> Trash::put(const fs::path& item, const fs::path& home) {
  std::error_code error;
  const auto path = fs::absolute(item, error).lexically_normal();
  if (error) return error;
  // The root and a path ending in a slash have no file name to claim.
  if (path.filename().empty()) return std::make_error_code(std::errc::invalid_argument);
  struct stat itemInfo {};
  if (::lstat(path.c_str(), &itemInfo) != 0) return trashLastError();

  fs::path trash = home;
  std::string recorded = path.string();
  struct stat homeInfo {};
  const bool homeReady = !trashEnsureLayout(home) && ::stat(home.c_str(), &homeInfo) == 0;
  // A home Trash that could not be prepared takes the same way out as one on another device.
  if (!homeReady || homeInfo.st_dev != itemInfo.st_dev) {
    // Another file system: its own Trash at its top, with paths relative to that top.
    const auto top = trashTopOf(path, itemInfo.st_dev);
    trash = top / (".Trash-" + std::to_string(::geteuid()));
    if (const auto failed = trashEnsureLayout(trash)) return failed;
    recorded = path.lexically_relative(top).string();
  }

  auto claimed = trashClaimName(trash, path.filename().string());
  if (auto* failed = std::get_if<std::error_code>(&claimed)) return *failed;
  const auto [name, descriptor] = std::get<std::pair<std::string, int>>(claimed);
  const auto infoFile = trash / "info" / (name + ".trashinfo");
  const auto text =
      "[Trash Info]\nPath=" + encodePath(recorded) + "\nDeletionDate=" + trashDeletionDate() + "\n";
  auto failed = trashWriteAll(descriptor, text);
  // Closes even after a failed write, and keeps the first error.
  if (::close(descriptor) != 0 && !failed) failed = trashLastError();
  const auto destination = trash / "files" / name;
  if (!failed && ::rename(path.c_str(), destination.c_str()) != 0) failed = trashLastError();
  if (failed) {
    ::unlink(infoFile.c_str());
    return failed;
  }
  return destination;
}

std::string Trash::encodePath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // The bytes must be unsigned, since a negative value shifted right would index outside the
  // digits. A space becomes "%20" and a UTF-8 "é" becomes "%C3%A9".
  for (const unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

}  // namespace orva
