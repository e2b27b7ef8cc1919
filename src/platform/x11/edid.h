#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/bytes.h"

namespace orva::x11 {

// What the program reads from a monitor's EDID (VESA E-EDID): its name and who made it.
namespace Edid {

// The numbers a monitor is told apart by, as the base block's vendor and product section holds
// them.
struct Identity {
  std::uint32_t vendor = 0;   // the maker's three-letter PNP code, packed as EDID packs it
  std::uint32_t product = 0;  // the maker's product code
  std::uint32_t serial = 0;   // the serial number; 0 for a monitor that gives none
  friend bool operator==(const Identity&, const Identity&) = default;
};

// Nothing when the data is not a base block with a valid header and checksum.
std::optional<Identity> identity(ByteView edid);

// The name in the first monitor-name descriptor (tag 0xFC) of the 128-byte base block, without
// its line feed, padding and surrounding blanks; bytes that are not printable ASCII are left out.
// Nothing when the data is not a base block with a valid header and checksum, or names nothing.
std::optional<std::string> monitorName(ByteView edid);

}  // namespace Edid
}  // namespace orva::x11
