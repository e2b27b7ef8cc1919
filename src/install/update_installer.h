#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/file_failure.h"
#include "platform/process/path_swap.h"
#include "platform/process/process_id.h"

namespace orva {

class BundleTrust;
class Settings;

// Puts a verified copy of the program in the running one's place and hands over to it: the copy
// goes into a private room beside the place, is checked once more there, and the two folders are
// swapped in one step. A relaunch helper opens the place once this process has ended, and the
// update watcher, started from the replaced copy, puts that copy back if the new one never starts.
// At the next start the program confirms itself in the started marker and, later, removes the
// room. It also tells what the running copy is, from the Info.json of the bundle it runs from.
class UpdateInstaller {
 public:
  // Why an install did not happen; the place is then as it was.
  struct InstallFailure {
    enum class Kind {
      room,        // no private folder could be made beside the place
      copy,        // the copy into the room failed (`code`: kCopyFailedCode, `detail`: where)
      notTrusted,  // the copy in the room is no signed release (`detail`: the problem)
      swap,        // the swap or a move failed (`code`: the error number)
    };
    // The code of a failed copy, which the description shows ("unpack failed (1)").
    static constexpr int kCopyFailedCode = 1;

    Kind kind = Kind::swap;
    int code = 0;
    std::string detail;
    // The room, when it had to be kept because it holds the only copy of the program.
    std::optional<std::filesystem::path> keptRoom;

    // "unpack failed (1)", "not trusted: <problem>", or the system's words for the error.
    std::string description() const;
    friend bool operator==(const InstallFailure&, const InstallFailure&) = default;
  };

  // What an install uses of the machine.
  struct InstallParts {
    const BundleTrust* trust = nullptr;
    PathSwap swap;
    // Copies a folder whole, links as links with their modes and times; none when the copy is
    // whole, else where it stopped.
    std::function<std::optional<FileFailure>(const std::filesystem::path&,
                                             const std::filesystem::path&)>
        copy;
    std::filesystem::path startedMarker;
    // Where an install that is to be remembered writes "update.oldCopy", "update.from" and
    // "update.installedAt"; none: nothing is remembered.
    Settings* remember = nullptr;
    Date now{};
  };

  // Puts the copy at `app` in the place `target`; the room (a private folder beside the target)
  // that now holds the replaced copy, or why not. Blocks while the copy runs.
  static std::variant<std::filesystem::path, InstallFailure> install(
      const std::filesystem::path& app, const std::filesystem::path& target, InstallParts parts);

  // Starts the relaunch helper, which opens `bundle` once this process has ended; whether it
  // started.
  static bool openAfterExit(const std::filesystem::path& bundle);
  // Starts the update watcher from the replaced copy in `room`, for the new build at `bundle`;
  // reports only to the log. `executableName` is the program's file name in a bundle (this
  // process's own, unless a test says otherwise). The watcher's id when it started.
  static std::optional<ProcessId> startWatcher(
      const std::filesystem::path& bundle, const std::filesystem::path& room, std::int64_t newBuild,
      const std::optional<std::string>& executableName = ownProgramName());

  // Writes the running build into the started marker, atomically; a failure is ignored.
  static void confirmStarted(const std::filesystem::path& marker, std::int64_t build);
  // What an update made at most a day ago replaced.
  struct PreviousUpdate {
    std::string from;  // the replaced copy's title
    Date at;           // when it was installed
    friend bool operator==(const PreviousUpdate&, const PreviousUpdate&) = default;
  };
  // Confirms the running copy, then tells whether an update made at most 86,400 s before `now`
  // replaced another copy; "update.from" and "update.installedAt" are removed once they tell
  // nothing any more.
  static std::optional<PreviousUpdate> finishPreviousUpdate(Settings& settings, Date now,
                                                            const std::filesystem::path& marker);
  // Removes the room an update left, when it holds nothing but copies of this program and the
  // running copy is not among them.
  static void removeOldCopy(const std::filesystem::path& room,
                            const std::optional<std::filesystem::path>& runningBundle);

  // This process's executable file name, none when unknown.
  static std::optional<std::string> ownProgramName();

  // The two version keys a packaged copy carries, either of which may be missing: its version
  // for people ("1.4") and its build number ("57").
  struct VersionKeys {
    std::optional<std::string> version;
    std::optional<std::string> build;
  };

  // The running copy's keys: none for an unbundled run.
  static VersionKeys runningKeys();
  // The keys of the bundle at `bundle`: none without a bundle.
  static VersionKeys keysOf(const std::optional<std::filesystem::path>& bundle);
  // The running build's number (0 for an unbundled run).
  static std::int64_t currentBuild();
  // The running copy's title ("? (?)" for an unbundled run).
  static std::string currentTitle();

  // The build key when the whole of it reads as a number (BuildNumber::read); otherwise 0.
  static std::int64_t buildOf(const VersionKeys& keys);
  // The version, " (", the build, ")" ("1.4 (57)"), a missing key written "?".
  static std::string titleOf(const VersionKeys& keys);
};

}  // namespace orva
