#include "platform/process/termination_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "platform/log/logger.h"

namespace orva::TerminationSignals {
namespace {

const Logger kLog(LogCategory::app);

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
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    kLog.notice("host stopping on signal {}", strsignal(received));
    for (const auto& step : steps) runWithPatience(step);
    endBy(received);
  }).detach();
}

}  // namespace orva::TerminationSignals
