#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"

namespace orva {

// The record inside the QR pairing link: everything a phone needs to find and trust this
// computer once. Its wire form is shared with the phone app.
struct PairLink {
  enum class Flag : std::uint8_t {
    helper = 1 << 0,  // a rendezvous room for this ticket is ready
    pc = 1 << 1,      // the host is a PC; this host never sets it
  };

  struct Flags {
    std::uint8_t rawValue = 0;

    constexpr Flags() = default;
    constexpr Flags(std::initializer_list<Flag> flags) {
      for (const auto flag : flags) rawValue |= static_cast<std::uint8_t>(flag);
    }
    constexpr bool contains(Flag flag) const {
      return (rawValue & static_cast<std::uint8_t>(flag)) != 0;
    }
    constexpr void insert(Flag flag) { rawValue |= static_cast<std::uint8_t>(flag); }

    friend bool operator==(const Flags&, const Flags&) = default;
  };

  enum class WayKind : std::uint8_t {
    sameNetwork = 0,   // an address on this computer's own local network
    ownPublic = 1,     // a public address of this computer itself; never produced here
    routerPublic = 2,  // the router's public address with a port mapped on it
  };

  // One address the phone may try.
  struct Way {
    WayKind kind = WayKind::sameNetwork;
    std::vector<std::uint8_t> address;  // 4 or 16 bytes, network order
    std::uint16_t port = 0;

    // The address in its usual text form; empty for a length that is no address.
    std::string text() const;
    // "local IPv4", "router-public IPv6", ...: no address or port, so it can be logged.
    std::string description() const;

    friend bool operator==(const Way&, const Way&) = default;
  };

  static constexpr std::uint8_t kVersion = 1;
  static constexpr std::size_t kTicketSize = 32;
  static constexpr std::size_t kMostHostIDBytes = 64;
  static constexpr std::size_t kMostWays = 4;
  static constexpr std::size_t kMostNameCharacters = 32;
  static constexpr std::size_t kMostNameBytes = 96;

  Flags flags;
  Bytes ticket;
  std::string hostID;
  std::uint32_t expires = 0;
  std::vector<Way> ways;  // in the order the phone should try them
  std::string name;

  // The wire form: integers little-endian; the ticket padded or cut to 32 bytes; at most the
  // first four ways that have a 4- or 16-byte address and a port; the cleaned name.
  Bytes bytes() const;
  // A log summary: the counts of ways by kind and the flags, nothing that identifies the host.
  std::string description() const;

  // 1 to 64 ASCII letters, digits or "-".
  static bool isHostID(std::string_view text);
  // Without control characters, at most 32 characters and 96 bytes of UTF-8, never cut inside a
  // character.
  static std::string cleanName(std::string_view text);
  // The ticket's public name: 32 lowercase hexadecimal digits derived from it, the same on the
  // phone.
  static std::string ticketID(ByteView ticket);

  friend bool operator==(const PairLink&, const PairLink&) = default;
};

}  // namespace orva
