#include "platform/process/stop_signal.h"

#include <signal.h>

namespace orva {

void sendStopSignal(ProcessId process, StopSignal signal) {
  ::kill(process, signal == StopSignal::terminate ? SIGTERM : SIGKILL);
}

}  // namespace orva
