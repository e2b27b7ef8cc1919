#pragma once

#include <string>

namespace orva {

// The version of the C library this process runs with ("2.36"): what decides whether a build of
// the program runs on this system.
std::string cLibraryVersion();

}  // namespace orva
