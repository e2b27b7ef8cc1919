#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orva {

// What a problem report says about the machine: the system, its kernel and the hardware's maker
// and model. Each is none when it cannot be read.
struct MachineFacts {
  std::optional<std::string> systemName;     // os-release's PRETTY_NAME
  std::optional<std::string> kernelRelease;  // "6.1.0-18-amd64"
  std::optional<std::string> vendor;         // the firmware's system vendor
  std::optional<std::string> product;        // the firmware's product name

  // Reads them from the files of the system under `root` ("/" for this machine's own).
  static MachineFacts read(const std::filesystem::path& root);

  // PRETTY_NAME of an os-release file's text, unquoted; none when it is missing or empty.
  static std::optional<std::string> prettyName(std::string_view osRelease);
};

}  // namespace orva
