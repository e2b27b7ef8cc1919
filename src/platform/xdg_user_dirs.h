#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace orva {

// The user's own folders as the desktop names them (xdg-user-dirs): they may be localised
// ("~/다운로드"), moved elsewhere, or switched off by setting them to the home folder itself.
struct XdgUserDirs {
  // Each folder, standardised; none when the user switched it off.
  std::optional<std::filesystem::path> desktop;
  std::optional<std::filesystem::path> documents;
  std::optional<std::filesystem::path> downloads;

  // The folders a "user-dirs.dirs" text names, with "$HOME" standing for `home`. A folder the
  // text does not name is home + "/Desktop", "/Documents" or "/Downloads".
  static XdgUserDirs parse(std::string_view text, const std::filesystem::path& home);
  // The folders of "$XDG_CONFIG_HOME/user-dirs.dirs" (default home + "/.config"); the defaults
  // when the file cannot be read.
  static XdgUserDirs load(const std::filesystem::path& home);
};

}  // namespace orva
