#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orva {

// Reads the output of the arp tool, lines such as "? (192.168.1.1) at 0:1a:2b:3c:4d:5e [ether]
// on eth0".
namespace ARPText {

// The hardware address text of the first line on `interface` whose word after "at" has six
// colon-separated pieces, unchanged.
std::optional<std::string> hardwareAddress(std::string_view output, std::string_view interface);

}  // namespace ARPText
}  // namespace orva
