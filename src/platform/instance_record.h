#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orva {

// What a running copy of the program says of itself in its instance record: its process, when
// that process started (clock ticks since boot) and the standardised path of the bundle it runs
// from (for an unbundled run, its executable's folder).
struct InstanceRecord {
  pid_t pid = 0;
  std::uint64_t startTicks = 0;
  std::filesystem::path bundle;

  friend bool operator==(const InstanceRecord&, const InstanceRecord&) = default;

  // "pid <pid>\nstart <ticks>\nbundle <path>\n". The path comes last and runs to the final line
  // break, so a path that holds a line break reads back whole.
  std::string text() const;
  // The record of a text written by text(); nothing when a line is missing or out of order, a
  // number is not a positive decimal, or the path is not absolute.
  static std::optional<InstanceRecord> parse(std::string_view text);
};

}  // namespace orva
