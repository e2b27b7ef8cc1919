#pragma once

#include <string_view>

namespace orva {

// Ends the process with a message when a condition the program relies on does not hold.
// Unlike assert() it stays on in release builds: continuing would deadlock or corrupt state.
[[noreturn]] void failCheck(std::string_view message, const char* file = __builtin_FILE(),
                            int line = __builtin_LINE());

inline void check(bool condition, std::string_view message, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) {
  if (!condition) failCheck(message, file, line);
}

}  // namespace orva
