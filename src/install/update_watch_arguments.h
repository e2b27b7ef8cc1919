#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/process_id.h"

namespace orva {

// The values the installer starts the update watcher with, after "-ORVAUpdateWatch": the id of
// the quitting process that installed the update, the bundle folder that now holds the new copy,
// the replaced copy's folder, and the new copy's build.
struct UpdateWatchArguments {
  ProcessId oldPID = 0;
  std::filesystem::path bundle;   // standardised
  std::filesystem::path oldCopy;  // standardised
  std::int64_t newBuild = 0;

  friend bool operator==(const UpdateWatchArguments&, const UpdateWatchArguments&) = default;

  // The values in order, checked in order: at least four; a process id above 0 that fits 32 bits
  // (decimal, a sign allowed); two absolute folder paths, each with a last component that names
  // something (not "", "." or ".."), different once standardised; a build of at least 1. Values
  // after the fourth are not read. None at the first broken rule.
  static std::optional<UpdateWatchArguments> parse(const std::vector<std::string>& values);
};

}  // namespace orva
