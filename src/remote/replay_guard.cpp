#include "remote/replay_guard.h"

#include <algorithm>

namespace orva {
namespace {

// Our clock in whole milliseconds since 1970, never below zero.
std::uint64_t millisecondsSince1970(Date now) {
  const auto ms = std::chrono::round<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Compared in milliseconds, so 60,001 ms apart is too far; whole seconds would let 60,999 by.
bool clocksTooFarApart(std::uint64_t theirs, std::uint64_t ours) {
  const std::uint64_t apart = theirs > ours ? theirs - ours : ours - theirs;
  return apart > ReplayGuard::kMostSkewMs;
}

}  // namespace

ReplayGuard::Verdict ReplayGuard::admit(const RendezvousMessage& message, Date now) {
  std::erase_if(seen, [now](const Seen& entry) { return now - entry.at >= kRemembered; });
  if (clocksTooFarApart(message.timestamp, millisecondsSince1970(now))) return Verdict::stale;
  if (std::ranges::any_of(seen, [&](const Seen& entry) { return entry.nonce == message.nonce; })) {
    return Verdict::replay;
  }
  seen.push_back({message.nonce, now});
  if (seen.size() > kMostSeen) seen.erase(seen.begin(), seen.end() - kMostSeen);
  return Verdict::fresh;
}

}  // namespace orva
