#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "remote/rendezvous_keys.h"
#include "remote/rendezvous_message.h"

namespace orva {

// One RendezvousMessage sealed with ChaCha20-Poly1305 under its room's key for its direction, as
// base64url text: nonce (12), ciphertext, tag (16). The associated data binds a box to its room
// and direction, so it can neither be replayed into another room nor turned around.
namespace RendezvousBox {

inline constexpr std::size_t kMostTextBytes = 1024;

// "qba-rdv-v1/" + room id + "/offer" (or "/answer"), as UTF-8.
Bytes aad(std::string_view roomID, RendezvousKind kind);

// Under the key of the message's own kind. The caller passes a fresh random 12-byte nonce.
std::string seal(const RendezvousMessage& message, const RendezvousKeys& keys, ByteView nonce);

// The message, or nothing for a box over 1024 bytes, one that is no base64url, too short to hold
// nonce and tag, not authentic under the expected kind's key and this room, not a message, or a
// message of another kind.
std::optional<RendezvousMessage> open(std::string_view box, RendezvousKind expected,
                                      const RendezvousKeys& keys);

}  // namespace RendezvousBox
}  // namespace orva
