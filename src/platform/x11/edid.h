#pragma once

#include <optional>
#include <string>

#include "platform/bytes.h"

namespace orva::x11 {

// What the program reads from a monitor's EDID (VESA E-EDID): only its name.
namespace Edid {

// The name in the first monitor-name descriptor (tag 0xFC) of the 128-byte base block, without
// its line feed, padding and surrounding blanks; bytes that are not printable ASCII are left out.
// Nothing when the data is not a base block with a valid header and checksum, or names nothing.
std::optional<std::string> monitorName(ByteView edid);

}  // namespace Edid
}  // namespace orva::x11
