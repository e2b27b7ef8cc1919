#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

// Which stored pairing a new pairing takes the place of.
namespace PairGrant {

// A password pairing from an installation that is already registered replaces the first
// registration with its id. A QR pairing, or a phone that sends no installation id, always adds
// a new one.
inline std::optional<std::size_t> replaces(std::string_view installID,
                                           const std::vector<std::string>& installIDs,
                                           bool byTicket) {
  if (byTicket || installID.empty()) return std::nullopt;
  for (std::size_t index = 0; index < installIDs.size(); ++index) {
    if (installIDs[index] == installID) return index;
  }
  return std::nullopt;
}

}  // namespace PairGrant
}  // namespace orva
