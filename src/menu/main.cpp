#include <csignal>
#include <cstring>

#include "platform/allocator_tuning.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/logger.h"
#include "platform/settings/settings.h"

namespace {

constexpr orva::Logger kLog(orva::LogCategory::app);

// Blocks the termination signals in every thread (threads inherit the mask), so the main thread
// alone receives them with sigwait.
sigset_t blockTerminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

}  // namespace

int main(int argc, char** argv) {
  orva::tuneAllocatorForLargeBuffers();  // before any thread allocates
  const sigset_t signals = blockTerminationSignals();
  orva::Settings settings(orva::Settings::defaultFile(), orva::ArgumentDomain::parse(argc, argv));
  auto mainQueue = orva::SerialQueue::make("qba.main", orva::SerialQueue::QoS::userInteractive);

  kLog.notice("host starting: settings={}", settings.file().string());

  int received = 0;
  sigwait(&signals, &received);
  kLog.notice("host stopping on signal {}", strsignal(received));
  return 0;
}
