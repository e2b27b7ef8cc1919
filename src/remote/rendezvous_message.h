#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/bytes.h"
#include "values/mapping_kind.h"
#include "values/remote_endpoint.h"

namespace orva {

// Which way a rendezvous message goes; one byte on the wire.
enum class RendezvousKind : std::uint8_t {
  offer = 1,   // phone to computer
  answer = 2,  // computer to phone
};

// What the phone and this computer tell each other inside a rendezvous room before a punch door
// opens: the phone's offer or our answer. It only ever travels sealed (RendezvousBox).
//
// Layout, little-endian, 29 + 6n bytes: version 1, kind, timestamp (u64 ms since 1970), nonce
// (16), mapping, flags, n (0 to 4), then per candidate its IPv4 address (4) and port (u16).
struct RendezvousMessage {
  static constexpr std::uint8_t kLayoutVersion = 1;
  static constexpr std::size_t kNonceSize = 16;
  static constexpr std::size_t kMostCandidates = 4;
  static constexpr std::size_t kHeaderSize = 29;
  static constexpr std::size_t kCandidateSize = 6;
  // Bit 0 of an offer's flags: the phone is on mobile data. Our answers carry no flags.
  static constexpr std::uint8_t kMobileData = 1;

  RendezvousKind kind = RendezvousKind::offer;
  std::uint64_t timestamp = 0;  // the sender's clock, ms since 1 January 1970 (UTC)
  Bytes nonce;                  // fresh per offer; an answer repeats its offer's
  MappingKind mapping = MappingKind::unknown;
  std::uint8_t flags = 0;
  std::vector<RemoteEndpoint> candidates;

  friend bool operator==(const RendezvousMessage&, const RendezvousMessage&) = default;

  // The nonce padded with zeros or cut to 16 bytes; only IPv4 candidates (also IPv4-mapped
  // IPv6) are written, the first four of them; the others are left out without notice.
  Bytes encoded() const;

  // Nothing for another layout version, a byte that is no kind, more than 4 candidates or bytes
  // that end early. A mapping byte other than 1 or 2 reads as unknown; bytes after the last
  // candidate are ignored.
  static std::optional<RendezvousMessage> decode(ByteView bytes);
};

}  // namespace orva
