/*
 * Decides whether a new connection may join those already open, using two records. `open_` lists
 * the live connections in order of admission, and `recent_` holds admission times per limit key.
 * `admit` compares address strings exactly, so callers should pass what `limitKey` returns.
 * Finishing or evicting a connection leaves its admission time in place, so quick reconnects still
 * count towards the rate.
 */
#include "protocol/connection_gate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>

#include "values/local_source.h"

namespace orva {
namespace {

// The sign is tested first: cast to unsigned, -1 would become a huge limit that never refuses.
// Zero or less therefore refuses everything.
bool atOrAbove(std::size_t count, std::int64_t limit) {
  return limit <= 0 || count >= static_cast<std::uint64_t>(limit);
}

// Matches fe80::/10. The mask keeps the top two bits of the second byte, so fe80 to febf pass
// (0xBF & 0xC0 is 0x80) and fec0 does not.
bool isLinkLocalIPv6(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() == 16 && bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
}

// Needs all 16 bytes. Groups lose their leading zeros: 2001:0db8:0000:0001 gives
// "2001:db8:0:1::/64".
std::string networkOf(const std::vector<std::uint8_t>& bytes) {
  auto group = [&](std::size_t index) { return (bytes[2 * index] << 8) | bytes[2 * index + 1]; };
  return fmt::format("{:x}:{:x}:{:x}:{:x}::/64", group(0), group(1), group(2), group(3));
}

}  // namespace

ConnectionGate::Decision ConnectionGate::admit(const Uuid& id, std::string_view address,
                                               double now) {
  // Must come before the rate check, which counts whatever times are stored.
  forgetAdmissionsBefore(now);
  if (atOrAbove(admissionsUnder(address), limits_.perMinute)) return Decision::refuse();
  if (atOrAbove(openUnder(address), limits_.perAddress)) return Decision::refuse();

  std::optional<Uuid> evicted;
  // Checked last, so a source over its own limits cannot push out another connection. With a total
  // of 8 and 8 open, one leaves and the new one brings the list back to 8.
  if (atOrAbove(open_.size(), limits_.total)) {
    evicted = evictOldestUnsecured();
    if (!evicted) return Decision::refuse();
  }
  // Reached only once admission is certain, so refused attempts do not use up the rate.
  remember(address, now);
  open_.push_back({.id = id, .address = std::string(address), .secured = false});
  return Decision::admit(evicted);
}

void ConnectionGate::secured(const Uuid& id) {
  const auto entry =
      std::find_if(open_.begin(), open_.end(), [&](const Entry& e) { return e.id == id; });
  if (entry != open_.end()) entry->secured = true;
}

void ConnectionGate::finish(const Uuid& id) {
  std::erase_if(open_, [&](const Entry& e) { return e.id == id; });
}

void ConnectionGate::forgetAdmissionsBefore(double now) {
  for (auto key = recent_.begin(); key != recent_.end();) {
    // An admission at 10 s stops counting at exactly 70 s. Keys left without times are erased too,
    // so sources that went away do not pile up in the map.
    std::erase_if(key->second, [&](double t) { return now - t >= kWindowSeconds; });
    key = key->second.empty() ? recent_.erase(key) : std::next(key);
  }
}

std::size_t ConnectionGate::admissionsUnder(std::string_view address) const {
  const auto key = recent_.find(address);
  return key == recent_.end() ? 0 : key->second.size();
}

std::size_t ConnectionGate::openUnder(std::string_view address) const {
  return static_cast<std::size_t>(std::count_if(
      open_.begin(), open_.end(), [&](const Entry& e) { return e.address == address; }));
}

std::optional<Uuid> ConnectionGate::evictOldestUnsecured() {
  // An empty list cannot make room: only a total of zero or less gets here with nothing open.
  const auto oldest =
      std::find_if(open_.begin(), open_.end(), [](const Entry& e) { return !e.secured; });
  if (oldest == open_.end()) return std::nullopt;
  // Copied first, because the erase invalidates `oldest`.
  const Uuid id = oldest->id;
  open_.erase(oldest);
  return id;
}

void ConnectionGate::remember(std::string_view address, double now) {
  // An unlimited rate never refuses, so its times would decide nothing; kept anyway, a key that
  // connects thousands of times a minute would grow the record and the pruning cost without
  // bound. A finite limit needs no cap: an admission only happens below it.
  if (limits_.perMinute == kUnlimited) return;
  auto key = recent_.find(address);
  if (key == recent_.end()) {
    key = recent_.emplace(std::string(address), std::vector<double>{}).first;
  }
  key->second.push_back(now);
}

std::string ConnectionGate::limitKey(std::string_view address) {
  const auto bytes = LocalSource::bytes(address);
  // Link-local addresses commonly share fe80::/64, so grouping them by network would count
  // separate neighbours as one source. They keep their full text below, as does anything that
  // yields no bytes.
  if (bytes && bytes->size() == 16 && !isLinkLocalIPv6(*bytes)) return networkOf(*bytes);
  if (bytes && bytes->size() == 4) {
    return fmt::format("{}.{}.{}.{}", (*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]);
  }
  return std::string(address);
}

}  // namespace orva
