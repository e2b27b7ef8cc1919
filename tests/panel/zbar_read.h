#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <string>

namespace orva::test {

// What zbarimg reads from a PNG the test wrote itself: its raw output, or nothing when it found
// no code.
inline std::optional<std::string> zbarRead(const std::string& png) {
  const std::string command = "zbarimg --raw -q --nodbus '" + png + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[4096];
  while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) {
    output.append(buffer, read);
  }
  const int status = ::pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

}  // namespace orva::test
