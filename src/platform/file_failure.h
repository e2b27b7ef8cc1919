#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace orva {

// Where a file operation stopped: the path it was working on and the system's error there.
struct FileFailure {
  std::filesystem::path path;
  std::error_code error;

  // "<path>: <the system's words for the error>".
  std::string description() const { return path.string() + ": " + error.message(); }
  friend bool operator==(const FileFailure&, const FileFailure&) = default;
};

}  // namespace orva
