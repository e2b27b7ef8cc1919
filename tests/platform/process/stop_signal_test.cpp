// Other processes asked to stop, politely or not: children of the test, which end by the signal
// sent (one that ignores the polite signal still ends by the other).
#include "platform/process/stop_signal.h"

#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace orva {
namespace {

// A child that waits to be ended; with `ignoresTerminate` it shrugs SIGTERM off.
ProcessId startChild(bool ignoresTerminate) {
  const ProcessId child = ::fork();
  if (child == 0) {
    if (ignoresTerminate) std::signal(SIGTERM, SIG_IGN);
    for (;;) ::pause();
  }
  return child;
}

// The signal that ended the child, once it has ended.
int endingSignal(ProcessId child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) return 0;
  return WTERMSIG(status);
}

TEST(StopSignal, EndsAProcessWithTheSignalAsked) {
  struct Case {
    const char* name;
    bool ignoresTerminate;
    StopSignal signal;
    int endedBy;
  };
  const std::vector<Case> cases{
      {"terminate", false, StopSignal::terminate, SIGTERM},
      {"kill", false, StopSignal::kill, SIGKILL},
      {"kill one that ignores terminate", true, StopSignal::kill, SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto child = startChild(c.ignoresTerminate);
    ASSERT_GT(child, 0);
    sendStopSignal(child, c.signal);
    EXPECT_EQ(endingSignal(child), c.endedBy);
  }
}

}  // namespace
}  // namespace orva
