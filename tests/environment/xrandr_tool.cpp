/*
 * Runs the xrandr program as a child process, gathers its output line by line and returns it if
 * the program exits normally with status 0.
 */
#include "xrandr_tool.h"

#include <sys/wait.h>

#include <chrono>

#include "child_process.h"

namespace orva::x11::test {

std::optional<std::string> xrandr(const std::string& display, std::vector<std::string> arguments) {
  using namespace std::chrono_literals;
  arguments.insert(arguments.begin(), {"xrandr", "-display", display});
  auto tool = orva::test::ChildProcess::start(arguments);
  if (!tool) return std::nullopt;
  // The 10 s limit is given anew for each line.
  std::string output;
  while (auto line = tool->readLine(10s)) output += *line + "\n";
  const auto status = tool->wait(10s);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return output;
}

}  // namespace orva::x11::test
