#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orva {

// Whether a starting copy of the program gives way to the copies already running. Pure: it sees
// the running copies as records and decides; it never stops another process.
class InstancePolicy {
 public:
  // One other running copy, as this copy sees it.
  struct Rival {
    bool sameCopy = false;   // runs from this copy's own bundle (same standardised path)
    bool older = false;      // runs since before this copy
    bool installed = false;  // its bundle lies in an applications folder
    bool sameKind = false;   // signed at this copy's level; false when not installed
    std::optional<std::int64_t> build{};  // its build; none when not installed or unreadable
    friend bool operator==(const Rival&, const Rival&) = default;
  };

  enum class Reason {
    alreadyRuns,        // the same bundle runs since before this copy
    installedCopyRuns,  // an installed copy of the same kind and the same or a newer build runs
  };
  // "this copy already runs", "the installed copy of the same or a newer build runs"
  static std::string_view text(Reason reason);

  // Rule one: a rival runs from this copy's bundle since before this copy.
  static bool alreadyRuns(const std::vector<Rival>& rivals);

  // Why this copy must leave, or none when it may run. Rule one (the same bundle runs since
  // before) is tried on every rival first; rule two only when this copy lies outside the
  // applications folders and knows its own build, and a rival without a build never wins it.
  static std::optional<Reason> leaveBecause(const std::vector<Rival>& rivals, bool thisInstalled,
                                            std::optional<std::int64_t> ownBuild);
};

}  // namespace orva
