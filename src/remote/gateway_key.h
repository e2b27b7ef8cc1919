#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orva::GatewayKey {

// What every gateway key begins with; router ids that do not are UPnP names.
inline constexpr std::string_view kPrefix = "gw:";

// Whether a router id is a gateway key rather than a UPnP name.
bool isKey(std::string_view routerID);

// The key of a router network derived from its gateway's hardware address: "gw:" and 16
// lowercase hexadecimal digits. Nothing unless there are six bytes, not all 0x00 nor all 0xFF.
std::optional<std::string> from(std::span<const std::uint8_t> mac);

// The same from the address as the arp tool prints it: six parts of one or two hexadecimal
// digits, either case, split at ":" or "-" ("2" stands for "02").
std::optional<std::string> from(std::string_view mac);

// The first 8 bytes of the SHA-256 of a text, as 16 lowercase hexadecimal digits: the body of a
// gateway key, and the short key of a router id that the phone sees.
std::string shortDigest(std::string_view text);

}  // namespace orva::GatewayKey
