/*
 * Appends each failure time to its key's list and trims the lists only when isBlocked asks, so a
 * list may hold expired times until then.
 */
#include "core/login_throttle.h"

#include <algorithm>

namespace orva {

void LoginThrottle::noteFailure(std::string_view key, double now) {
  auto found = failures_.find(key);
  if (found == failures_.end())
    found = failures_.emplace(std::string(key), std::vector<double>{}).first;
  found->second.push_back(now);
}

bool LoginThrottle::isBlocked(std::string_view key, double now) {
  forgetBefore(now);
  const auto found = failures_.find(key);
  return found != failures_.end() && found->second.size() >= kBlockedAt;
}

void LoginThrottle::clear(std::string_view key) {
  const auto found = failures_.find(key);
  if (found != failures_.end()) failures_.erase(found);
}

void LoginThrottle::forgetBefore(double now) {
  for (auto entry = failures_.begin(); entry != failures_.end();) {
    auto& times = entry->second;
    // A failure noted at 100 still counts at 159.9 and is dropped at 160, since an age of exactly
    // 60 is already outside.
    std::erase_if(times, [now](double time) { return now - time >= kWindowSeconds; });
    entry = times.empty() ? failures_.erase(entry) : std::next(entry);
  }
}

}  // namespace orva
