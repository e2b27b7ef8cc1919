#pragma once

#include <string>

namespace orva::x11 {

// What the X server of the environment lets this program do; each asks the server afresh.
namespace DesktopAccess {

// An empty display name means the DISPLAY of the environment.
// The display answers, so its screen can be read.
bool canCapture(const std::string& displayName = {});
// The display offers synthetic input (XTEST).
bool canPostInput(const std::string& displayName = {});

}  // namespace DesktopAccess
}  // namespace orva::x11
