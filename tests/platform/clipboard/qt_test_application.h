#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace orva::test {

// The test program's one QGuiApplication, on the xcb platform and an Xvfb of its own, made before
// the first test and ended after the last.
const std::string& qtTestDisplay();

// Runs the Qt event loop until `done` holds or `within` has passed; whether `done` holds. The
// desktop's other programs (xclip) and other threads need the loop running to get answers.
bool runEventLoopUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds within = std::chrono::seconds(10));

}  // namespace orva::test
