#pragma once

namespace orva::x11 {

// What the X server of the environment lets this program do; each asks the server afresh.
namespace DesktopAccess {

// The display answers, so its screen can be read.
bool canCapture();
// The display offers synthetic input (XTEST).
bool canPostInput();

}  // namespace DesktopAccess
}  // namespace orva::x11
