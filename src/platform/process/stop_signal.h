#pragma once

#include "platform/process/process_id.h"

namespace orva {

// The two ways of asking another process to end: the polite one it may handle (SIGTERM), and the
// one it cannot refuse (SIGKILL).
enum class StopSignal { terminate, kill };

// Sends the signal to `process`; a process that is gone, or not ours to signal, is left as it is.
void sendStopSignal(ProcessId process, StopSignal signal);

}  // namespace orva
