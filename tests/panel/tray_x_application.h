#pragma once

#include <string>

namespace orva::test {

// The display of the program's own Xvfb, on which its QApplication runs.
const std::string& trayTestDisplay();

}  // namespace orva::test
