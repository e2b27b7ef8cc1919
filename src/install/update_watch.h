#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "install/update_watch_arguments.h"
#include "platform/dispatch/clock.h"
#include "platform/process/path_swap.h"
#include "platform/process/process_id.h"

namespace orva {

class BundleTrust;

// The waits of the watch. Ticks, the gap that means the machine slept and the day limit are
// measured on the clock that counts sleep, so a suspend neither uses up the count nor ends it.
struct UpdateWatchTiming {
  Duration tick = std::chrono::seconds(1);
  // A longer gap between two ticks means the machine slept: the count starts over.
  Duration longestGap = std::chrono::seconds(5);
  int ticksPerPhase = 60;
  Duration dayLimit = std::chrono::hours(24);
  Duration oldProcessPoll = std::chrono::milliseconds(100);
  Duration oldProcessLimit = std::chrono::seconds(70);

  // Every wait divided by `factor` (the count of ticks stays).
  UpdateWatchTiming scaledDown(double factor) const;
};

// The program's own executable doubles as the update watcher. After an update the installer
// starts the replaced copy's executable with "-ORVAUpdateWatch" and four values; that process
// waits for the quitting copy to end, then watches whether the new copy starts and confirms
// itself in the started marker. When it neither confirms nor runs for about a minute of awake
// time, the watcher opens it once; after another such minute it puts the replaced copy back,
// records that the new build is to be skipped, and opens the restored copy.
class UpdateWatch {
 public:
  using Timing = UpdateWatchTiming;

  // What the watch reads of the machine and does to it.
  struct Machine {
    std::function<bool(ProcessId)> isAlive;
    std::function<std::vector<ProcessId>()> allPIDs;
    std::function<std::optional<std::filesystem::path>(ProcessId)> executableOf;
    // Starts a program detached (the first argument is its path).
    std::function<std::variant<ProcessId, std::error_code>(const std::vector<std::string>&)> launch;
    // Judges whether the replaced copy is a whole signed release before it is put back.
    const BundleTrust* trust = nullptr;
    PathSwap swap;
    // The user's settings, where the skipped build is recorded.
    std::filesystem::path settingsFile;
    ProcessId ownPID = 0;
    // The last component of this process's executable.
    std::string executableName;
  };

  class Job {
   public:
    Job(UpdateWatchArguments arguments, std::filesystem::path marker, Machine machine,
        Timing timing = {});

    // The watch; its result is the process's exit status. Waits with `sleep`.
    int run(const Clock& clock, const std::function<void(Duration)>& sleep);

    // The started marker holds the new build in decimal (white space around it allowed).
    bool markerConfirms() const;
    // A process runs the bundle's executable, or a program of this program's name from anywhere
    // but the replaced copy's folder. An empty process list counts as running: the watch must not
    // act blind.
    bool newCopyRuns() const;
    void openNewCopy();
    // Swaps the replaced copy back when it is whole and the bundle still holds the new build.
    int putBack(const Clock& clock);

   private:
    bool waitForTheOldProcess(const Clock& clock, const std::function<void(Duration)>& sleep);
    std::optional<int> outcomeOfTick() const;
    std::optional<std::string> swapBack();
    void recordSkippedBuild(const Clock& clock) const;
    void openAfterThisExits();
    std::string build() const;

    UpdateWatchArguments arguments_;
    std::filesystem::path marker_;
    Machine machine_;
    Timing timing_;
  };

  static constexpr const char* kModeArgument = "-ORVAUpdateWatch";
  static constexpr const char* kDryRunArgument = "-ORVAUpdateWatchDryRun";
  static constexpr int kBadValuesStatus = 2;

  // What the launch asks for.
  struct Request {
    enum class Kind { none, dryRun, badValues, watch };
    Kind kind = Kind::none;
    std::optional<UpdateWatchArguments> values;
  };
  static Request requested(const std::vector<std::string>& arguments);

  // The entry point's first call: returns at once unless the launch asks for the watch mode,
  // which ends the process with the watch's status (2 for bad values or the dry-run argument).
  // Every start passes here, so `machine` is asked for the machine only when the watch runs.
  static void runIfRequested(int argc, char** argv, const std::function<Machine()>& machine);

  // The test build's ORVA_TEST_TIME_SCALE, which shortens the watch's waits; 1 in any other build.
  static double timeScale();
};

}  // namespace orva
