#pragma once

#include <filesystem>
#include <optional>

namespace orva {

// The per-user folders of the XDG base directory rules, each with this program's own folder
// (named after the bundle identifier) inside.
struct XdgPaths {
  // $XDG_CONFIG_HOME/<bundle id>, default ~/.config/<bundle id>: settings.
  static std::filesystem::path config();
  // $XDG_STATE_HOME/<bundle id>, default ~/.local/state/<bundle id>: the log file and records
  // that must survive a crash.
  static std::filesystem::path state();

  // $HOME exactly as the session set it (it may be empty), none when it is unset. Where a copy of
  // the program lies is judged against this value; the folders above fall back to the password
  // database instead, because they must exist whatever the session says.
  static std::optional<std::filesystem::path> homeVariable();
  // $XDG_DATA_HOME when absolute, else $HOME/.local/share, "/" standing in for an unset $HOME:
  // where the user's application menu entries go.
  static std::filesystem::path dataHome();
};

}  // namespace orva
