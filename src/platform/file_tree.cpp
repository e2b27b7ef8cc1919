#include "platform/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "platform/crypto/sha256.h"

namespace orva {
namespace {

constexpr std::size_t kTreeChunk = 1 << 20;

std::error_code treeError() { return {errno, std::generic_category()}; }

// One open descriptor, closed when it goes.
class TreeFd {
 public:
  explicit TreeFd(int fd) : fd_(fd) {}
  ~TreeFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TreeFd(TreeFd&& other) noexcept : fd_(other.release()) {}
  TreeFd& operator=(TreeFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }

  int fd() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  // Hands the descriptor to a new owner (a directory stream).
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct CloseTreeDirectory {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

TreeFd openTreeFolder(int parent, const char* name) {
  return TreeFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// O_NONBLOCK: should the entry have become a FIFO since it was listed, opening it must not wait
// for a writer; the fstat below then refuses it.
TreeFd openTreeFile(int parent, const char* name, const struct stat& listed,
                    std::error_code& error) {
  TreeFd file(::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.isOpen()) {
    error = treeError();
    return file;
  }
  struct stat opened {};
  if (::fstat(file.fd(), &opened) != 0) {
    error = treeError();
    return TreeFd(-1);
  }
  if (!S_ISREG(opened.st_mode) || opened.st_dev != listed.st_dev ||
      opened.st_ino != listed.st_ino) {
    error = std::make_error_code(std::errc::device_or_resource_busy);  // changed under us
    return TreeFd(-1);
  }
  return file;
}

FileTree::Kind treeKind(mode_t mode) {
  if (S_ISREG(mode)) return FileTree::Kind::file;
  if (S_ISDIR(mode)) return FileTree::Kind::folder;
  if (S_ISLNK(mode)) return FileTree::Kind::symlink;
  return FileTree::Kind::special;
}

class TreeWalk {
 public:
  explicit TreeWalk(std::string_view skip) : skip_(skip), buffer_(kTreeChunk) {}

  // Lists the folder open at `folder` whose path is `prefix` (empty for the root).
  std::optional<FileTree::Failure> folder(TreeFd folder, const std::string& prefix) {
    const int fd = folder.fd();
    std::unique_ptr<DIR, CloseTreeDirectory> stream(::fdopendir(fd));
    if (!stream) return FileTree::Failure{prefix, treeError()};
    folder.release();
    for (;;) {
      errno = 0;
      const dirent* item = ::readdir(stream.get());
      if (!item) {
        if (errno != 0) return FileTree::Failure{prefix, treeError()};
        return std::nullopt;
      }
      const std::string_view name = item->d_name;
      if (name == "." || name == "..") continue;
      if (prefix.empty() && name == skip_) continue;
      const std::string path = prefix.empty() ? std::string(name) : prefix + "/" + item->d_name;
      if (auto failure = entry(fd, item->d_name, path)) return failure;
    }
  }

  std::vector<FileTree::Entry> take() { return std::move(entries_); }

 private:
  std::optional<FileTree::Failure> entry(int parent, const char* name, const std::string& path) {
    struct stat listed {};
    if (::fstatat(parent, name, &listed, AT_SYMLINK_NOFOLLOW) != 0) {
      return FileTree::Failure{path, treeError()};
    }
    FileTree::Entry entry{.path = path,
                          .kind = treeKind(listed.st_mode),
                          .mode = static_cast<std::uint32_t>(listed.st_mode & 07777)};
    std::error_code error;
    switch (entry.kind) {
      case FileTree::Kind::file: error = hash(parent, name, listed, entry); break;
      case FileTree::Kind::symlink: error = readLink(parent, name, entry); break;
      case FileTree::Kind::folder:
      case FileTree::Kind::special: break;
    }
    if (error) return FileTree::Failure{path, error};
    const bool descend = entry.kind == FileTree::Kind::folder;
    entries_.push_back(std::move(entry));
    if (!descend) return std::nullopt;
    TreeFd below = openTreeFolder(parent, name);
    if (!below.isOpen()) return FileTree::Failure{path, treeError()};
    return folder(std::move(below), path);
  }

  std::error_code hash(int parent, const char* name, const struct stat& listed,
                       FileTree::Entry& entry) {
    std::error_code error;
    const TreeFd file = openTreeFile(parent, name, listed, error);
    if (error) return error;
    for (;;) {
      const ssize_t got = ::read(file.fd(), buffer_.data(), buffer_.size());
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        return treeError();
      }
      hasher_.update(ByteView(buffer_.data(), static_cast<std::size_t>(got)));
      entry.size += static_cast<std::uint64_t>(got);
    }
    entry.sha256 = hasher_.finish();
    return {};
  }

  static std::error_code readLink(int parent, const char* name, FileTree::Entry& entry) {
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(parent, name, target, sizeof target);
    if (length < 0) return treeError();
    if (static_cast<std::size_t>(length) == sizeof target) {
      return std::make_error_code(std::errc::filename_too_long);
    }
    entry.target.assign(target, static_cast<std::size_t>(length));
    return {};
  }

  std::string_view skip_;
  Bytes buffer_;
  Sha256 hasher_;
  std::vector<FileTree::Entry> entries_;
};

}  // namespace

FileTree::Listing FileTree::read(const std::filesystem::path& root, std::string_view skip) {
  TreeFd top = openTreeFolder(AT_FDCWD, root.c_str());
  if (!top.isOpen()) return Failure{"", treeError()};
  TreeWalk walk(skip);
  if (auto failure = walk.folder(std::move(top), "")) return *failure;
  auto entries = walk.take();
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return entries;
}

std::optional<std::string> FileTree::readFile(const std::filesystem::path& root,
                                              std::string_view relative, std::size_t limit,
                                              std::error_code& error) {
  error.clear();
  TreeFd folder = openTreeFolder(AT_FDCWD, root.c_str());
  for (;;) {
    if (!folder.isOpen()) {
      error = treeError();
      return std::nullopt;
    }
    const auto slash = relative.find('/');
    if (slash == std::string_view::npos) break;
    const std::string part(relative.substr(0, slash));
    folder = openTreeFolder(folder.fd(), part.c_str());
    relative.remove_prefix(slash + 1);
  }
  const std::string name(relative);
  struct stat listed {};
  if (::fstatat(folder.fd(), name.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0) {
    error = treeError();
    return std::nullopt;
  }
  if (!S_ISREG(listed.st_mode)) {
    error = std::make_error_code(std::errc::invalid_argument);
    return std::nullopt;
  }
  const TreeFd file = openTreeFile(folder.fd(), name.c_str(), listed, error);
  if (error) return std::nullopt;
  std::string contents;
  char chunk[16384];
  for (;;) {
    const ssize_t got = ::read(file.fd(), chunk, sizeof chunk);
    if (got == 0) return contents;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = treeError();
      return std::nullopt;
    }
    if (contents.size() + static_cast<std::size_t>(got) > limit) {
      error = std::make_error_code(std::errc::file_too_large);
      return std::nullopt;
    }
    contents.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace orva
