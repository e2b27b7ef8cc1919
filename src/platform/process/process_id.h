#pragma once

#include <sys/types.h>

namespace orva {

// A process as the kernel numbers it. Code above the platform names processes by this type, so
// that none of it needs the system's headers for one.
using ProcessId = pid_t;

// This process's own id.
ProcessId ownProcessId();

}  // namespace orva
