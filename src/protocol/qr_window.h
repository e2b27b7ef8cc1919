#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "platform/dispatch/clock.h"

namespace orva {

// The host's one-time QR pairing ticket. At most one window is open; its ticket is lent to at
// most one login at a time, only before the deadline and only to a caller that names its id, and
// only the holder of that window's generation can give it back. A plain value that its owner
// mutates on one queue.
class QRWindow {
 public:
  static constexpr Duration kLifetime = std::chrono::seconds(300);
  // How many of the latest ticket ids `names` still recognises.
  static constexpr std::size_t kRecentIDs = 4;

  struct Open {
    std::uint64_t generation = 0;
    Bytes key;       // the ticket
    std::string id;  // its ticket id
    ContinuousTime until;
    bool lent = false;
  };

  // Proof that the caller holds the lent ticket of that generation.
  struct Taken {
    std::uint64_t generation = 0;
    friend bool operator==(const Taken&, const Taken&) = default;
  };

  struct Opened {
    std::uint64_t generation = 0;
    ContinuousTime until;
    bool replaced = false;  // an unexpired window was open and has been replaced
    friend bool operator==(const Opened&, const Opened&) = default;
  };

  // Opens a new window for `key`, dropping any older one whether it was lent or not.
  Opened open(Bytes key, ContinuousTime now);
  // Window closed, time up or paired.
  void close() { open_.reset(); }

  // Lends the ticket to the caller that names it, once, before the deadline.
  std::optional<Taken> take(std::string_view id, ContinuousTime now);
  // Returns a lent ticket; answers whether the window can still be taken. A `Taken` of another
  // generation changes nothing.
  bool giveBack(const Taken& taken, ContinuousTime now);
  // Whether `id` is the id of one of the latest tickets.
  bool names(std::string_view id) const;

  const std::optional<Open>& current() const { return open_; }
  std::uint64_t generations() const { return generations_; }
  const std::vector<std::string>& recentIDs() const { return recentIDs_; }

 private:
  static bool sameID(std::string_view a, std::string_view b);

  std::optional<Open> open_;
  std::uint64_t generations_ = 0;
  std::vector<std::string> recentIDs_;
};

}  // namespace orva
