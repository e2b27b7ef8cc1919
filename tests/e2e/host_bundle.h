#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace orva::test {

// What a test bundle of the program says of itself in its Info.json, and what it runs.
struct HostBundleShape {
  std::string build{};
  // "1.<build>" when empty.
  std::string version{};
  int protocol = 10;
  // The release feed the bundle names; none when empty.
  std::string feedURL{};
  // A script that exits with 1 at once in place of the program: a build that never starts.
  bool exitsAtOnce = false;
};

// A bundle of the test build's program `program` at `bundle`: the program (or the script `shape`
// asks for), its resources with the modes an install leaves, and an Info.json as `shape` says,
// signed with `key`. Fails the test when the signer refuses.
void makeHostBundle(const std::filesystem::path& program, const std::filesystem::path& bundle,
                    const HostBundleShape& shape, const Bytes& key);

// Where a host started with test::hostEnvironment(home, …) keeps its settings, its log, the build
// it last started as, and its autostart entry.
std::filesystem::path hostSettingsFile(const std::filesystem::path& home);
std::filesystem::path hostLogFile(const std::filesystem::path& home);
std::filesystem::path hostStartedMarker(const std::filesystem::path& home);
std::filesystem::path hostAutostartFile(const std::filesystem::path& home);

// Writes an autostart entry at `file` that starts `program`, as the user's switch writes it.
// Fails the test when it cannot.
void writeHostLoginItem(const std::filesystem::path& file, const std::filesystem::path& program);

// The command line of the desktop entry at `file`; none when it cannot be read.
std::optional<std::vector<std::string>> desktopEntryCommand(const std::filesystem::path& file);

// The running processes of a program named "orva-host" whose executable lies inside one of
// `folders`: the copies a test started there, and the ones those started.
std::vector<pid_t> hostCopiesUnder(const std::vector<std::filesystem::path>& folders);

// Copies of the program running from outside `folder`, one "\nalso running: <program>" line each:
// named on a failure, since another program's test may have started them and a watcher rightly
// takes them for a copy of its own.
std::string othersNamedLikeTheHost(const std::filesystem::path& folder);

// Every process that runs a program from inside one of `folders` or was given a path inside one
// of them as an argument: the copies, and the helpers waiting to start one (a relaunch helper's
// shell), which a test that ends early must end too.
std::vector<pid_t> processesUnder(const std::vector<std::filesystem::path>& folders);

// Ends, by their ids, the processes `running` lists as a test leaves: SIGCONT (a stopped process
// takes no SIGTERM), SIGTERM, up to 10 s for them to go, then SIGKILL and up to 5 s more. Reaps
// none of them.
void endProcesses(const std::function<std::vector<pid_t>()>& running);

// Checks `condition` every 100 ms until it holds or `patience` has passed; whether it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience);

// The whole text of a file; empty when it cannot be read.
std::string hostFileText(const std::filesystem::path& file);

}  // namespace orva::test
