#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orva::x11::test {

// Runs the xrandr program on one display, as a user or a desktop's settings panel does; without
// arguments it asks the server to probe every output, as any query of the tool does. Its output,
// or nothing when it could not run or failed.
std::optional<std::string> xrandr(const std::string& display, std::vector<std::string> arguments);

}  // namespace orva::x11::test
