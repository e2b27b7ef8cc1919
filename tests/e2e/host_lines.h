#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/clock.h"

namespace orva::test {

// What the copies of the program a test caused have logged, read where they log it: the journal
// when this machine has one (they then write no log file), else the log file they share.
//
// Of the process that sent a line, the journal records the id always, but its program and command
// line only when it still runs as the line arrives (a copy that leaves at once has none), and no
// field the test could set. So there the lines are those of the processes the test follows: the
// ones it started, and the ones `running` finds at each read (the copies the relaunch helper and
// the update watcher start). A process stays followed once found, so its lines are read after it
// has ended too; one that logs and ends unseen between two reads is missed, and a test whose checks
// need its lines follows it by the id it learns (the watcher's). Only lines logged since this
// reader was made are read there, and none of another copy of the program on the machine (a
// developer's own). A test in a process namespace of its own follows its processes by the
// namespace's ids; each is read by the machine's id it has when followed.
class HostLines {
 public:
  using Finder = std::function<std::vector<pid_t>()>;

  explicit HostLines(std::filesystem::path logFile, Finder running = {});

  // Reads the lines of `process` too.
  void follow(pid_t process);

  // Every line, oldest first: all a followed process sent the journal before this call.
  std::string text();
  bool has(std::string_view line) { return text().find(line) != std::string::npos; }

 private:
  std::string journalText();

  std::filesystem::path logFile_;
  Finder running_;
  std::vector<pid_t> followed_;
  std::vector<pid_t> journalIds_;  // of the followed processes, as the journal records them
  Date since_;
};

}  // namespace orva::test
