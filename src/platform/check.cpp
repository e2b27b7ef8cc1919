#include "platform/check.h"

#include <cstdio>
#include <cstdlib>

namespace orva {

void failCheck(std::string_view message, const char* file, int line) {
  std::fprintf(stderr, "orva-host: %.*s (%s:%d)\n", static_cast<int>(message.size()),
               message.data(), file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace orva
