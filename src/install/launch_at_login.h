#pragma once

#include <filesystem>

namespace orva {

// Starting the host when the user logs in: an XDG autostart entry
// (~/.config/autostart/orva-host.desktop).
namespace LaunchAtLogin {

// Where the desktop looks for the programs it starts at login.
std::filesystem::path folder();

// Whether the entry is there and not hidden.
bool enabled();
// Registers (true) or removes (false) the entry; whether that was done. Writing the entry comes
// with the installer, so this build changes nothing and says so.
bool set(bool on);

}  // namespace LaunchAtLogin
}  // namespace orva
