#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "platform/bytes.h"
#include "platform/dispatch/clock.h"
#include "remote/rendezvous_message.h"

namespace orva {

// Keeps one room from taking the same offer twice, or one from a clock too far from ours. A
// nonce stays remembered for 300 s while an offer is stale after 60 s, so no offer gets through
// the same guard twice.
struct ReplayGuard {
  enum class Verdict {
    fresh,   // admitted
    replay,  // the nonce was seen
    stale,   // the clocks are too far apart
  };

  struct Seen {
    Bytes nonce;
    Date at;  // our clock when the nonce was admitted
    friend bool operator==(const Seen&, const Seen&) = default;
  };

  static constexpr std::size_t kMostSeen = 64;
  static constexpr auto kRemembered = std::chrono::seconds(300);
  static constexpr std::uint64_t kMostSkewMs = 60'000;

  std::vector<Seen> seen;  // oldest first

  // `now` is our wall clock. Only a fresh message is recorded.
  Verdict admit(const RendezvousMessage& message, Date now);
};

}  // namespace orva
