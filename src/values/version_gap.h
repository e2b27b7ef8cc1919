#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orva {

// What a phone speaking another protocol version is told before it is let go.
namespace VersionGap {

// `downloadPage` is where a person gets the current computer app.
std::string notice(std::uint16_t phone, std::uint16_t mac, bool macUpdatesItself,
                   std::string_view downloadPage);

}  // namespace VersionGap
}  // namespace orva
