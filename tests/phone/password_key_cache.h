#pragma once

#include <string_view>

#include "platform/bytes.h"

namespace orva::phone {

// The access password's key as QBASecurity::derivePSK makes it. The real derivation runs 600,000
// rounds, most of a second in a sanitized build, and nearly every server test needs the key on
// the phone's side and the host's, each test in a process of its own. So the keys of the
// passwords the suite uses all the time are written down here, computed once with another
// PBKDF2 implementation; any other password is derived once per process.
Bytes cachedPasswordKey(std::string_view password);

}  // namespace orva::phone
