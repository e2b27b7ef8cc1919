#include "install/launch_at_login.h"

#include <fstream>
#include <string>

#include "platform/xdg_paths.h"

namespace orva::LaunchAtLogin {

namespace {

constexpr const char* kEntryName = "orva-host.desktop";

}  // namespace

// Beside this program's own folder in the user's configuration folder.
std::filesystem::path folder() { return XdgPaths::config().parent_path() / "autostart"; }

bool enabled() {
  std::ifstream entry(folder() / kEntryName);
  if (!entry) return false;
  // An entry the user switched off in the desktop's settings stays, marked hidden.
  for (std::string line; std::getline(entry, line);) {
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

bool set(bool /*on*/) { return false; }

}  // namespace orva::LaunchAtLogin
