#include "platform/process/termination_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "platform/log/logger.h"

namespace orva::TerminationSignals {
namespace {

const Logger kLog(LogCategory::app);

// Marks the signal quit() queues to this process, so that a SIGTERM sent from outside at the same
// moment still ends the process by that signal.
constexpr int kQuitMarker = 0x51554954;  // "QUIT"

sigset_t terminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

// Runs the step on a thread of its own, so one that hangs (a sound server that does not answer,
// an event loop that is stuck) costs no more than its patience.
void runWithPatience(const Step& step) {
  auto finished = std::make_shared<std::promise<void>>();
  auto done = finished->get_future();
  std::thread([run = step.run, finished] {
    run();
    finished->set_value();
  }).detach();
  if (done.wait_for(step.patience) != std::future_status::ready) {
    kLog.error("shutdown step '{}' did not finish within {} ms; going on", step.name,
               step.patience.count());
  }
}

// Ends the process the way the signal asks: the default disposition, raised in a thread that
// does not block it.
[[noreturn]] void endBy(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
  _exit(128 + signal);
}

}  // namespace

void block() {
  const sigset_t signals = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void handOver(std::vector<Step> steps) {
  std::thread([steps = std::move(steps)] {
    const sigset_t signals = terminationSignals();
    siginfo_t received{};
    while (sigwaitinfo(&signals, &received) < 0) {
    }
    const bool quitting = received.si_code == SI_QUEUE && received.si_pid == getpid() &&
                          received.si_value.sival_int == kQuitMarker;
    if (quitting) {
      kLog.notice("host stopping: quit");
    } else {
      kLog.notice("host stopping on signal {}", strsignal(received.si_signo));
    }
    for (const auto& step : steps) runWithPatience(step);
    if (!quitting) endBy(received.si_signo);
    // Other threads still run: nothing is torn down behind them, only the output is written out.
    std::fflush(nullptr);
    _exit(0);
  }).detach();
}

void quit() {
  sigval marker{};
  marker.sival_int = kQuitMarker;
  if (sigqueue(getpid(), SIGTERM, marker) != 0) {
    kLog.error("quit: cannot signal this process: {}", std::strerror(errno));
  }
}

}  // namespace orva::TerminationSignals
