#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/host_message.h"

namespace orva {

// While a fit stands, the phone keeps seeing the monitor it knows: each fitted virtual display is
// listed under its physical monitor's id and name, and the monitor's own entry disappears.
namespace DisplayAliases {

struct Alias {
  std::uint32_t virtualID = 0;
  std::uint32_t physicalID = 0;
  std::string physicalName;
  friend bool operator==(const Alias&, const Alias&) = default;
};

struct Applied {
  std::vector<DisplayInfo> infos;
  std::uint32_t mainID = 0;
  friend bool operator==(const Applied&, const Applied&) = default;
};

// Aliases whose virtual display is not listed change nothing. The answer is sorted main first,
// then by ascending id.
Applied apply(const std::vector<Alias>& aliases, std::vector<DisplayInfo> infos,
              std::uint32_t mainID);

// Main first, then ascending id; stable.
void sortForPhone(std::vector<DisplayInfo>& infos);

}  // namespace DisplayAliases
}  // namespace orva
