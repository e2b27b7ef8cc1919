#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orva::test {

using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

// Set in the environment of a child started by runTestInChild().
inline constexpr const char* kChildMarker = "ORVA_TEST_CHILD";

bool isTestChild();

// Starts a program found on PATH with this process's environment changed by `changes`; its
// standard input reads `input` (or /dev/null when negative), its output goes to `log`.
pid_t startProcess(const std::vector<std::string>& arguments, const EnvironmentChanges& changes,
                   int input, const std::filesystem::path& log);

// A runtime folder (XDG_RUNTIME_DIR) of its own for a host a test starts, made private (0700)
// under `home`: copies of the host find each other there, so hosts of other tests never count as
// copies of this one.
std::string privateRuntimeFolder(const std::filesystem::path& home);

// What a whole host a test starts runs with: `home` as its home, its settings and state in
// "config" and "state" under it, a private runtime folder, the X server `display`, and a sound
// server address where none listens, so it never finds the user's.
EnvironmentChanges hostEnvironment(const std::filesystem::path& home, const std::string& display);

// Waits for the process; the exit status, or 128 + the signal that ended it.
int waitForExit(pid_t process);

// Waits up to `patience` for a child process to end (and reaps it); its exit status, or 128 + the
// signal that ended it; none while it still runs. A patience of zero looks once.
std::optional<int> exitWithin(pid_t process, std::chrono::milliseconds patience);

// Ends a process started by startProcess(): SIGTERM, then SIGKILL if it is still there after 3 s.
void stopProcess(pid_t process);

struct ChildRun {
  int status;          // the exit status
  std::string output;  // what the child printed
  // The one test ran and passed (a filter that matches nothing would also exit with 0).
  bool passed() const;
};

// Runs one test of this program (`suite.name`) in a child process with the environment changed by
// `changes`, for what a process decides only once, such as the session bus GLib connects to. A
// child still running after a minute is killed.
ChildRun runTestInChild(const std::string& test, const EnvironmentChanges& changes);

}  // namespace orva::test
