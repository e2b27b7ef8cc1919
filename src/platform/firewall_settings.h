#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orva {

// The settings program of the local firewall, where one is installed: firewalld's, ufw's, or the
// firewall module of Plasma's system settings, the first of them found.
namespace FirewallSettings {

// The command that opens it, starting with the program's absolute path; nothing where none is
// installed. A program is looked for in the folders of `searchPath`, Plasma's module among the
// applications of the `dataFolders`.
std::optional<std::vector<std::string>> command(
    const std::vector<std::filesystem::path>& searchPath,
    const std::vector<std::filesystem::path>& dataFolders);

// The same on this machine: $PATH, and $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
std::optional<std::vector<std::string>> installed();

}  // namespace FirewallSettings
}  // namespace orva
