#pragma once

#include <string_view>

namespace orva {

// How a copy of the program on disk is signed compared with the running copy. Copies are signed
// at one of two levels: a release (signed by a key this build pins) or a self-built copy (signed
// by anyone, or by no one, but whole). A copy of the other level is never replaced, thrown away or
// handed over to.
enum class AppMoveSeal {
  sameKind,   // signed at the running copy's level
  otherKind,  // whole, but at the other level
  broken,     // not even whole: no copy of this program as its manifest lists it
};

// The seal as the log writes it.
std::string_view appMoveSealName(AppMoveSeal seal);

}  // namespace orva
