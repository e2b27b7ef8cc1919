#pragma once

#include <filesystem>
#include <optional>

namespace orva {

// Starting the host when the user logs in: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/orva-host.desktop) that runs this copy's launcher.
namespace LaunchAtLogin {

// Where the desktop looks for the programs it starts at login.
std::filesystem::path folder();
// The entry's file in it.
std::filesystem::path entryFile();

// What the entry runs for this copy: the bundle's "orva-host", whose path stays the same across
// updates; outside a bundle (a build tree), the running program itself. None when the running
// program cannot be found.
std::optional<std::filesystem::path> launcher();

// Whether the desktop starts this copy at login: the entry is there, not switched off, and runs
// this copy's launcher. An entry another copy wrote starts that copy, not this one.
bool enabled();
// Writes (true) or removes (false) the entry; whether that was done. A failure is logged. A
// launcher whose path holds "%" is refused: the desktop could not start it.
bool set(bool on);

// The same for a copy whose launcher is `launcher`.
bool enabledFor(const std::filesystem::path& launcher);
bool setFor(bool on, const std::filesystem::path& launcher);

}  // namespace LaunchAtLogin
}  // namespace orva
