#pragma once

#include <filesystem>

namespace orva {

// The per-user folders of the XDG base directory rules, each with this program's own folder
// (named after the bundle identifier) inside.
struct XdgPaths {
  // $XDG_CONFIG_HOME/<bundle id>, default ~/.config/<bundle id>: settings.
  static std::filesystem::path config();
  // $XDG_STATE_HOME/<bundle id>, default ~/.local/state/<bundle id>: the log file and records
  // that must survive a crash.
  static std::filesystem::path state();
};

}  // namespace orva
