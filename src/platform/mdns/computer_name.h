#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orva::mdns {

// The name people know this computer by, for advertising it on the local network: the pretty
// host name set in the desktop's settings (systemd's /etc/machine-info), else the host name.
class ComputerName {
 public:
  static constexpr std::string_view kMachineInfo = "/etc/machine-info";

  static std::string current(const std::filesystem::path& machineInfo = kMachineInfo);

  // PRETTY_HOSTNAME of a machine-info text, unquoted the way systemd reads it; none when it is
  // absent or empty.
  static std::optional<std::string> prettyHostname(std::string_view machineInfo);
};

}  // namespace orva::mdns
