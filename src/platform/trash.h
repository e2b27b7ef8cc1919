#pragma once

#include <filesystem>
#include <system_error>
#include <variant>

namespace orva {

// The desktop's Trash (the freedesktop layout): an item moves into "files" and a ".trashinfo"
// file in "info" tells where it came from and when, so that the file manager can put it back.
// An item on the home folder's file system goes to the user's own Trash; one on another file
// system to "<top of that file system>/.Trash-<uid>", since an item is never copied across.
class Trash {
 public:
  // $XDG_DATA_HOME/Trash, or ~/.local/share/Trash.
  static std::filesystem::path homeTrash();

  // Moves `item` (a link is moved as the link) to the Trash; where it now lies, or why not.
  static std::variant<std::filesystem::path, std::error_code> put(
      const std::filesystem::path& item);
  // The same with `home` as the user's own Trash.
  static std::variant<std::filesystem::path, std::error_code> put(
      const std::filesystem::path& item, const std::filesystem::path& home);

  // A path as the ".trashinfo" file writes it: every byte but letters, digits, "-._~" and "/"
  // as "%XX".
  static std::string encodePath(const std::string& path);
};

}  // namespace orva
