#include "platform/process/process_id.h"

#include <unistd.h>

namespace orva {

ProcessId ownProcessId() { return ::getpid(); }

}  // namespace orva
