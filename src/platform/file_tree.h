#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "platform/bytes.h"

namespace orva {

// The entries below a folder as they lie on disk, read without following any symbolic link: a link
// is reported as a link, never as what it points at, so nothing outside the folder is ever read,
// and a file is hashed only after the opened file is seen to be the very entry that was listed.
class FileTree {
 public:
  enum class Kind {
    file,
    folder,
    symlink,
    special,  // a device, FIFO or socket: listed, never opened
  };

  struct Entry {
    std::string path{};  // relative to the root, parts joined by "/"
    Kind kind = Kind::file;
    // The permission bits with the set-id and sticky bits (mode & 07777).
    std::uint32_t mode = 0;
    std::uint64_t size = 0;  // files: the bytes read
    Bytes sha256{};          // files: the SHA-256 of those bytes
    std::string target{};    // links: the target as written in the link
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // Where the walk had to stop: the entry (empty for the root) and the system's error.
  struct Failure {
    std::string path;
    std::error_code error;
  };

  using Listing = std::variant<std::vector<Entry>, Failure>;

  // Every entry below `root`, sorted by path, leaving out the top-level entry named `skip` with
  // everything below it. The root must itself be a folder, not a link to one.
  static Listing read(const std::filesystem::path& root, std::string_view skip);

  // The bytes of the regular file at `relative` (parts joined by "/") below `root`, where no part
  // may be a link. Fails with file_too_large past `limit` bytes.
  static std::optional<std::string> readFile(const std::filesystem::path& root,
                                             std::string_view relative, std::size_t limit,
                                             std::error_code& error);
};

}  // namespace orva
