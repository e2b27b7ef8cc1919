/*
 * Builds an Xvfb command line from the screen's size and the caller's extra arguments, and hands
 * it to the server_ member, which then answers for the display name and pid.
 */
#include "environment/private_x_server.h"

namespace orva::x11::test {
namespace {

std::vector<std::string> xvfbArguments(int width, int height, int depth,
                                       const std::vector<std::string>& extraArguments) {
  // The defaults give "1280x720x24".
  const std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  // With -noreset the server keeps its state when the last client disconnects.
  std::vector<std::string> arguments = {"Xvfb",     "-screen",   "0",  screen,
                                        "-noreset", "-nolisten", "tcp"};
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  return arguments;
}

}  // namespace

PrivateXServer::PrivateXServer(int width, int height, int depth,
                               const std::vector<std::string>& extraArguments)
    : server_(xvfbArguments(width, height, depth, extraArguments)) {}

}  // namespace orva::x11::test
