#include "platform/process/broken_pipes.h"

#include <csignal>

namespace orva {

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace orva
