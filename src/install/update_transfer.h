#pragma once

#include <chrono>
#include <functional>

namespace orva {

// Limits and cancellation of one transfer of the updater (the feed or the archive).
struct UpdateTransfer {
  // No data for this long fails the transfer; so does a transfer longer than `totalLimit`.
  std::chrono::seconds stallLimit{30};
  std::chrono::seconds totalLimit{600};
  // Asked from the transfer's thread while it runs; true stops it.
  std::function<bool()> cancelled{};
};

}  // namespace orva
