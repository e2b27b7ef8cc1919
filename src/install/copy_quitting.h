#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "platform/process/process_id.h"
#include "platform/process/stop_signal.h"

namespace orva {

class Logger;

// Asks other copies of the program to quit the way the desktop would: SIGTERM, up to 10 s for
// them to end, then SIGKILL and up to 2 s more. A copy that has ended but was not yet reaped by
// its parent (a zombie) still answers kill(pid, 0); it counts as gone, or every such copy would
// be waited for in full and then killed for nothing. How to wait is the caller's: a program whose
// main loop runs keeps it turning, one without a loop sleeps.
class CopyQuitting {
 public:
  struct Parts {
    std::function<void(ProcessId, StopSignal)> signal;
    std::function<bool(ProcessId)> isAlive;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> wait;
  };

  // The copies among `pids` still running at the end; forcing is said in `log`.
  static std::vector<ProcessId> quit(std::vector<ProcessId> pids, const Parts& parts,
                                     const Logger& log);

  // Waits, 100 ms at a time, until none of `pids` runs or `patience` has passed; the ones that
  // still run.
  static std::vector<ProcessId> waitGone(std::vector<ProcessId> pids,
                                         std::chrono::milliseconds patience, const Parts& parts);
};

}  // namespace orva
