#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uuid.h"

namespace orva {

// Admission policy for incoming connections: how many one source may hold open, how often one
// source may connect per minute, and how many may be open at all. When the host is full, the
// oldest connection that has not finished its handshake makes room. Knows nothing of sockets;
// a plain value that its owner mutates on one queue.
class ConnectionGate {
 public:
  // A limit that never refuses.
  static constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();
  // The span `perMinute` counts over, in seconds.
  static constexpr double kWindowSeconds = 60;

  struct Limits {
    std::int64_t perAddress = 0;  // open at once under one limit key
    std::int64_t perMinute = 0;   // admitted under one limit key within the window
    std::int64_t total = 0;       // open at once under all keys

    friend bool operator==(const Limits&, const Limits&) = default;
  };
  // Connections from outside, and those of the local-network listener.
  static constexpr Limits kOutsideLimits{.perAddress = 2, .perMinute = 12, .total = 8};
  static constexpr Limits kLocalNetworkLimits{
      .perAddress = kUnlimited, .perMinute = kUnlimited, .total = 32};

  class Decision {
   public:
    // Admitted; `evict` names an older open connection that was dropped to make room and that
    // the owner must close.
    static Decision admit(std::optional<Uuid> evict = std::nullopt) {
      return Decision(true, evict);
    }
    // Not admitted; nothing was recorded.
    static Decision refuse() { return Decision(false, std::nullopt); }

    bool admitted() const { return admitted_; }
    const std::optional<Uuid>& evict() const { return evict_; }

    friend bool operator==(const Decision&, const Decision&) = default;

   private:
    Decision(bool admitted, std::optional<Uuid> evict) : admitted_(admitted), evict_(evict) {}
    bool admitted_;
    std::optional<Uuid> evict_;
  };

  struct Entry {
    Uuid id;
    std::string address;  // the limit key
    bool secured = false;

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  explicit ConnectionGate(Limits limits) : limits_(limits) {}

  // `address` is the connection's limit key; `now` the uptime in seconds.
  Decision admit(const Uuid& id, std::string_view address, double now);
  // The connection finished its TLS handshake: it is no longer the first to be evicted.
  void secured(const Uuid& id);
  // The connection is gone. Every admitted connection must be finished once; finishing an
  // evicted or unknown id changes nothing.
  void finish(const Uuid& id);

  // The text a remote address is counted under: an IPv6 address stands for its /64 network, so
  // that one host cannot escape the limits by changing addresses within it.
  static std::string limitKey(std::string_view address);

  const Limits& limits() const { return limits_; }
  // Open connections, oldest first.
  const std::vector<Entry>& open() const { return open_; }
  // Admission times within the window, per limit key, oldest first.
  const std::map<std::string, std::vector<double>, std::less<>>& recent() const { return recent_; }

 private:
  void forgetAdmissionsBefore(double now);
  std::size_t admissionsUnder(std::string_view address) const;
  std::size_t openUnder(std::string_view address) const;
  // Removes the oldest unsecured entry and gives its id; nothing when every entry is secured.
  std::optional<Uuid> evictOldestUnsecured();
  void remember(std::string_view address, double now);

  Limits limits_;
  std::vector<Entry> open_;
  std::map<std::string, std::vector<double>, std::less<>> recent_;
};

}  // namespace orva
