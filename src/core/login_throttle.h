#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orva {

// Failed logins per limit key over a sliding minute: a key with ten failures in the last 60
// seconds is blocked until enough of them are older than that. Kept in memory only, so a restart
// forgets it. Times are system uptime in seconds, handed in by the caller.
class LoginThrottle {
 public:
  static constexpr double kWindowSeconds = 60;
  static constexpr std::size_t kBlockedAt = 10;

  void noteFailure(std::string_view key, double now);
  // Forgets every failure older than the window, for every key, then answers for `key`.
  bool isBlocked(std::string_view key, double now);
  // A successful login wipes its key's record.
  void clear(std::string_view key);

  const std::map<std::string, std::vector<double>, std::less<>>& failures() const {
    return failures_;
  }

 private:
  void forgetBefore(double now);

  std::map<std::string, std::vector<double>, std::less<>> failures_;
};

}  // namespace orva
