#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/bytes.h"

namespace orva::phone {

// What a phone makes of the pairing link it scanned off the host's panel: the pairing page's
// address, then "/p#", then the pairing record in base64url without padding. The record is read
// field by field the way the phone app reads it, strictly: anything the host may not write
// (another version, a flag bit it never sets, a short or overlong record, a way with no port...)
// is a failure, so a test that scans a real panel notices a host that writes a damaged link.
class PairLinkReader {
 public:
  enum class WayKind : std::uint8_t {
    sameNetwork = 0,
    ownPublic = 1,
    routerPublic = 2,
  };

  struct Way {
    WayKind kind = WayKind::sameNetwork;
    Bytes address;  // 4 or 16 bytes, network order
    std::uint16_t port = 0;

    friend bool operator==(const Way&, const Way&) = default;
  };

  // The record's fields as written.
  struct Record {
    static constexpr std::uint8_t kHelper = 1 << 0;
    static constexpr std::uint8_t kPC = 1 << 1;

    std::uint8_t version = 0;
    std::uint8_t flags = 0;
    Bytes ticket;  // 32 bytes
    std::string hostID;
    std::uint32_t expires = 0;
    std::vector<Way> ways;  // in the order to try them
    std::string name;       // UTF-8

    bool helper() const { return (flags & kHelper) != 0; }
    bool pc() const { return (flags & kPC) != 0; }

    friend bool operator==(const Record&, const Record&) = default;
  };

  struct Link {
    std::string page;  // the pairing page's address, before "/p#"
    Record record;
  };

  struct Failure {
    enum class Kind {
      notAPairingLink,  // no http(s) page followed by "/p#"
      badBase64URL,     // a symbol outside base64url, padding, or a length or tail no encoder makes
      truncated,        // the record ends inside a field
      trailingBytes,    // bytes after the name
      unknownVersion,
      unknownFlags,  // a bit besides helper and PC
      badHostID,     // empty, longer than 64 bytes, or not ASCII letters, digits and "-"
      badWay,        // more than four, an unknown kind, a family other than 4 or 6, port 0
      badName,       // longer than 96 bytes, not UTF-8, or with a control character
    };

    Kind kind = Kind::notAPairingLink;
    std::string description;
  };

  static std::variant<Link, Failure> read(std::string_view text);
  // The record alone, as it is before base64url.
  static std::variant<Record, Failure> readRecord(ByteView bytes);
};

}  // namespace orva::phone
