#include "platform/file_io.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace orva {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

std::error_code writeAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    contents.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

// The rename is only durable once the folder's entry is on disk too.
void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

constexpr std::size_t kReadChunk = 1 << 20;

class OpenFile {
 public:
  OpenFile(const std::filesystem::path& path, int flags, mode_t mode = 0)
      : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }
  bool opened() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Reads `fd` into `sink` until its end or until more than `limit` bytes came; false on a read
// failure or when the sink refuses (errno tells).
template <class Sink>
bool readBounded(int fd, std::uint64_t limit, bool& overflowed, Sink&& sink) {
  std::vector<char> buffer(kReadChunk);
  std::uint64_t taken = 0;
  overflowed = false;
  for (;;) {
    const auto count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return true;
    auto length = static_cast<std::uint64_t>(count);
    if (length > limit - taken) {
      length = limit - taken;
      overflowed = true;
    }
    if (length > 0 && !sink(buffer.data(), static_cast<std::size_t>(length))) return false;
    taken += length;
    if (overflowed) return true;
  }
}

bool writeEvery(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const auto written = ::write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

FileFailure failureAt(const std::filesystem::path& path, int number) {
  return {path, std::error_code(number, std::generic_category())};
}

}  // namespace

std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view contents) {
  const auto folder = file.parent_path();
  std::error_code error;
  if (std::filesystem::create_directories(folder, error)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  }
  if (error) return error;

  std::string name = ".";
  name.append(file.filename().string()).append(".XXXXXX");
  std::string temporary = (folder / name).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return lastError();
  error = writeAll(fd, contents);
  if (!error && ::fsync(fd) != 0) error = lastError();
  if (::close(fd) != 0 && !error) error = lastError();
  if (!error && ::rename(temporary.c_str(), file.c_str()) != 0) error = lastError();
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  syncFolder(folder);
  return {};
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file,
                                         std::error_code& error) {
  error.clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = lastError();
    return std::nullopt;
  }
  std::string contents;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = lastError();
      ::close(fd);
      return std::nullopt;
    }
    contents.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return contents;
}

std::optional<std::string> readFileUpTo(const std::filesystem::path& file, std::uint64_t limit,
                                        bool& overflowed, std::error_code& error) {
  error.clear();
  overflowed = false;
  OpenFile opened(file, O_RDONLY);
  if (!opened.opened()) {
    error = lastError();
    return std::nullopt;
  }
  std::string contents;
  if (!readBounded(opened.fd(), limit, overflowed, [&](const char* data, std::size_t length) {
        contents.append(data, length);
        return true;
      })) {
    error = lastError();
    return std::nullopt;
  }
  return contents;
}

std::optional<FileFailure> copyFileUpTo(const std::filesystem::path& source,
                                        const std::filesystem::path& destination,
                                        std::uint64_t limit) {
  OpenFile from(source, O_RDONLY);
  if (!from.opened()) return failureAt(source, errno);
  OpenFile to(destination, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!to.opened()) return failureAt(destination, errno);
  bool overflowed = false;
  bool writeFailed = false;
  const bool read =
      readBounded(from.fd(), limit, overflowed, [&](const char* data, std::size_t length) {
        writeFailed = !writeEvery(to.fd(), data, length);
        return !writeFailed;
      });
  if (!read) return failureAt(writeFailed ? destination : source, errno);
  return std::nullopt;
}

std::optional<FileFailure> makePrivateFolder(const std::filesystem::path& folder) {
  const auto absolute = std::filesystem::absolute(folder).lexically_normal();
  std::filesystem::path partial;
  for (const auto& part : absolute) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return failureAt(partial, errno);
  }
  struct stat status {};
  if (::stat(absolute.c_str(), &status) != 0) return failureAt(absolute, errno);
  if (!S_ISDIR(status.st_mode)) return failureAt(absolute, ENOTDIR);
  if (::chmod(absolute.c_str(), 0700) != 0) return failureAt(absolute, errno);
  return std::nullopt;
}

std::variant<std::filesystem::path, std::error_code> makeUniqueFolder(
    const std::filesystem::path& folder, std::string_view prefix) {
  std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp makes the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) return lastError();
  return std::filesystem::path(pattern);
}

}  // namespace orva
