#pragma once

#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace orva {

// Everything about one rendezvous room, derived from a secret the phone and this computer already
// share (a paired phone's device key, or the open QR ticket): the room's address on the server,
// the tokens each side shows the server, and one key per direction. The server learns nothing
// that reads or forges a box. A secret of the room: never logged.
struct RendezvousKeys {
  std::string roomID;      // 32 lowercase hex characters
  std::string hostToken;   // 43 base64url characters, for the Authorization header
  std::string guestToken;  // 43 base64url characters; the phone's, only hashed here
  std::string guestHash;   // hash(guestToken): lets the server admit the phone
  std::string hostHash;    // hash(hostToken); derived with the rest, not sent
  Bytes offerKey;          // 32 bytes, seals offers (phone to computer)
  Bytes answerKey;         // 32 bytes, seals answers (computer to phone)

  friend bool operator==(const RendezvousKeys&, const RendezvousKeys&) = default;

  // Five HKDF-SHA256 runs over the secret; never fails.
  explicit RendezvousKeys(ByteView deviceKey);

  // Lowercase hex, two characters per byte.
  static std::string hex(ByteView bytes);
  // The lowercase hex SHA-256 of the text's UTF-8 bytes.
  static std::string hash(std::string_view text);

  // The salt of every derivation, shared with the phone app; it also starts a box's associated
  // data.
  static constexpr std::string_view kSalt = "qba-rdv-v1";
};

}  // namespace orva
