#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "install/instance_policy.h"
#include "platform/instance_record_folder.h"
#include "platform/process/process_id.h"

namespace orva {

class BundleTrust;

// Runs before anything else of the app: a second copy of the program gives way to the copy
// already running from the same bundle, and a copy started from outside the applications folders
// gives way to an installed copy of the same kind and the same or a newer build. The running
// copies are the instance records in the user's runtime folder; every lookup that fails makes the
// guard more permissive.
class InstanceGuard {
 public:
  // This copy as the guard sees it.
  struct Own {
    ProcessId pid = 0;
    std::uint64_t startTicks = 0;
    std::filesystem::path bundle;         // standardised; an unbundled run's executable folder
    std::optional<std::int64_t> build{};  // none for an unbundled run
    std::filesystem::path home;
  };

  // What the guard decided.
  struct Outcome {
    std::optional<InstancePolicy::Reason> leave{};
    // This copy's record, to be kept for as long as the copy runs; none when it leaves or the
    // records cannot be used.
    std::optional<InstanceRecordFolder::Entry> entry{};
  };

  // Returns when this copy may run; otherwise logs why and ends the process with status 0.
  static void exitIfSecondInstance();

  // Enters this copy in the records folder under `runtime`, looks at the copies that entered
  // before it and decides, with the log lines of the decision. `developerID` is asked at most
  // once, when the first installed rival needs this copy's own signing level.
  static Outcome check(const std::optional<std::filesystem::path>& runtime, const Own& own,
                       const BundleTrust& trust, const std::function<bool()>& developerID);

  // The running copies as rivals of `own`. They all entered before it: the records folder lets
  // one copy in at a time.
  static std::vector<InstancePolicy::Rival> rivals(const std::vector<InstanceRecord>& running,
                                                   const Own& own, const BundleTrust& trust,
                                                   const std::function<bool()>& developerID);

 private:
  // The rivals with what their paths tell (same copy, older, installed), in the order of `running`.
  static std::vector<InstancePolicy::Rival> placedRivals(const std::vector<InstanceRecord>& running,
                                                         const Own& own);
  // The build and kind of each installed rival, which take reading and hashing its bundle.
  static void addSeals(std::vector<InstancePolicy::Rival>& rivals,
                       const std::vector<InstanceRecord>& running, const BundleTrust& trust,
                       const std::function<bool()>& developerID);
};

}  // namespace orva
