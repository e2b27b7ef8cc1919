#include "platform/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orva::TreeCopy {
namespace {

namespace fs = std::filesystem;

using Outcome = std::optional<FileFailure>;

constexpr std::size_t kCopyChunk = 256 * 1024;
constexpr mode_t kPermissionBits = 07777;

Outcome failedAt(const fs::path& path, int number) {
  return FileFailure{path, std::error_code(number, std::generic_category())};
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failure to write back the last bytes is seen.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// Goes last for every item: making entries in a folder changes its modification time.
Outcome keepTimes(const fs::path& to, const struct stat& info) {
  const timespec times[2] = {info.st_atim, info.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    return failedAt(to, errno);
  }
  return std::nullopt;
}

Outcome keepModeAndTimes(const fs::path& to, const struct stat& info) {
  if (::chmod(to.c_str(), info.st_mode & kPermissionBits) != 0) return failedAt(to, errno);
  return keepTimes(to, info);
}

// Which side failed tells the caller whether the source or the destination is at fault.
Outcome pour(int in, const fs::path& from, int out, const fs::path& to) {
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    const auto count = ::read(in, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failedAt(from, errno);
    if (count == 0) return std::nullopt;
    const char* data = buffer.data();
    auto left = static_cast<std::size_t>(count);
    while (left > 0) {
      const auto written = ::write(out, data, left);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return failedAt(to, errno);
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }
}

Outcome copyFile(const fs::path& from, const fs::path& to, const struct stat& info) {
  Descriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) return failedAt(from, errno);
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return failedAt(to, errno);
  if (auto failed = pour(in.get(), from, out.get(), to)) return failed;
  if (::fchmod(out.get(), info.st_mode & kPermissionBits) != 0) return failedAt(to, errno);
  const timespec times[2] = {info.st_atim, info.st_mtim};
  if (::futimens(out.get(), times) != 0) return failedAt(to, errno);
  if (out.close() != 0) return failedAt(to, errno);
  return std::nullopt;
}

Outcome copyLink(const fs::path& from, const fs::path& to, const struct stat& info) {
  // The link's size is the length of its target, except where the file system does not say it.
  std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
  for (;;) {
    const auto length = ::readlink(from.c_str(), target.data(), target.size());
    if (length < 0) return failedAt(from, errno);
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      break;
    }
    target.resize(target.size() * 2);
  }
  if (::symlink(target.c_str(), to.c_str()) != 0) return failedAt(to, errno);
  return keepTimes(to, info);
}

Outcome copyItem(const fs::path& from, const fs::path& to);

// The entries' names, read in full before any is copied.
std::variant<std::vector<std::string>, int> namesIn(const fs::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return errno;
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int failure = errno;
  ::closedir(listing);
  if (failure != 0) return failure;
  return names;
}

Outcome copyFolder(const fs::path& from, const fs::path& to, const struct stat& info) {
  // Owner-only while it fills, so that a folder without write permission can still be filled and
  // nobody else sees it half made; its own mode comes at the end.
  if (::mkdir(to.c_str(), 0700) != 0) return failedAt(to, errno);
  const auto names = namesIn(from);
  if (const auto* failure = std::get_if<int>(&names)) return failedAt(from, *failure);
  for (const auto& name : std::get<std::vector<std::string>>(names)) {
    if (auto failed = copyItem(from / name, to / name)) return failed;
  }
  return keepModeAndTimes(to, info);
}

Outcome copySpecial(const fs::path& to, const struct stat& info) {
  if (::mknod(to.c_str(), info.st_mode & (S_IFMT | kPermissionBits), info.st_rdev) != 0) {
    return failedAt(to, errno);
  }
  return keepModeAndTimes(to, info);
}

Outcome copyItem(const fs::path& from, const fs::path& to) {
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0) return failedAt(from, errno);
  switch (info.st_mode & S_IFMT) {
    case S_IFDIR: return copyFolder(from, to, info);
    case S_IFREG: return copyFile(from, to, info);
    case S_IFLNK: return copyLink(from, to, info);
    default: return copySpecial(to, info);
  }
}

}  // namespace

std::optional<FileFailure> copy(const fs::path& from, const fs::path& to) {
  return copyItem(from, to);
}

}  // namespace orva::TreeCopy
