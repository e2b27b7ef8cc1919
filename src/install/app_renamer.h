#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "install/copy_quitting.h"
#include "platform/process/process_id.h"

namespace orva {

class BundleTrust;
class Settings;

// Settles the program's install folder name at start: a copy under the older name alone in an
// applications folder renames itself to the current name and restarts from there; two copies under
// the two names side by side become one, under the current name. Only a copy of the same signing
// kind is ever quit, thrown away or handed over to. Runs once, before the interface exists; a
// hand-over or a rename ends the process.
class AppRenamer {
 public:
  // What became of the running copy.
  enum class Outcome {
    runsOn,      // this process goes on starting
    handedOver,  // the other copy starts once this process has ended
    renamed,     // this copy starts again from its new name once this process has ended
  };

  // What the tidying uses of the machine and the session.
  struct Parts {
    std::optional<std::filesystem::path> bundle;  // none for an unbundled run
    std::filesystem::path home;
    const BundleTrust* trust = nullptr;
    // Whether this copy is a signed release; asked only when a copy lies at the other name.
    std::function<bool()> developerID;
    // Whether the login item starts the copy at the given place.
    std::function<bool(const std::filesystem::path&)> loginItemStarts;
    // Points the login item at the launcher of the copy at the given place.
    std::function<void(const std::filesystem::path&)> pointLoginItemAt;
    // Lists the desktop's menu entry for the copy at the given place.
    std::function<void(const std::filesystem::path&)> registerApp;
    // Writes this copy's build into the started marker.
    std::function<void()> confirmStarted;
    // Starts the copy at the given place once this process has ended; whether that was arranged.
    std::function<bool(const std::filesystem::path&)> openAfterExit;
    std::function<std::error_code(const std::filesystem::path&)> trash;
    // Renames only when nothing lies at the second path.
    std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>
        renameExclusive;
    // The other processes of the program that run from the bundle at the given place.
    std::function<std::vector<ProcessId>(const std::filesystem::path&)> othersRunning;
    // Before the main loop exists, a copy that quits is waited for by sleeping.
    CopyQuitting::Parts quitting;
  };

  // The start-up step: tidies with `parts` (this process's copy and this user's session) and ends
  // the process with status 0 when it handed over or renamed itself.
  static void tidyIfNeeded(Settings& settings, const Parts& parts);
  // The same, telling the outcome instead of ending the process.
  static Outcome tidy(Settings& settings, const Parts& parts);

  // The other processes whose instance record in the records folder under `runtime` names the
  // bundle at `bundle`; none when the records cannot be read.
  static std::vector<ProcessId> othersRunning(const std::filesystem::path& bundle,
                                              const std::optional<std::filesystem::path>& runtime,
                                              ProcessId self);

 private:
  // `loginItem`: whether the login item starts one of the two copies.
  static Outcome handOver(Settings& settings, const std::filesystem::path& from,
                          const std::filesystem::path& to, bool loginItem, const Parts& parts);
  static bool retire(const std::filesystem::path& copy, const Parts& parts);
  static Outcome rename(Settings& settings, const std::filesystem::path& from,
                        const std::filesystem::path& to, bool loginItem, const Parts& parts);
};

}  // namespace orva
