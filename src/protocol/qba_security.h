#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "platform/net/certified_key.h"
#include "platform/net/connection.h"
#include "platform/net/quic_parameters.h"
#include "platform/net/tls_psk_parameters.h"

namespace orva {

// What makes a session channel trusted: the access password and the key derived from it, random
// keys and ids, the proof a phone gives inside the TLS channel, and the listeners' TLS and TCP
// settings. Stateless; every function may be called on any thread.
namespace QBASecurity {

using PSK = net::PreSharedKey;

inline constexpr std::size_t kKeySize = 32;

// The symbols of a generated password: digits 2-9 and the capital letters without I and O,
// nothing that reads like another symbol. It comes in groups of this many.
inline constexpr std::string_view kPasswordAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::size_t kPasswordGroupLength = 4;

// A new access password: eight symbols of the password alphabet, as two groups of four joined
// by "-" (nine characters).
std::string generatePassword();

// The canonical form of a typed password: upper-cased, with every blank and "-" removed.
std::string normalize(std::string_view password);

// The password key: PBKDF2-HMAC-SHA256 of the normalised password, 32 bytes. Slow on purpose
// (about a quarter of a second): derive it once per password, never per connection.
Bytes derivePSK(std::string_view password);

// How a TLS-PSK listener offering these keys, in this order, accepts connections.
net::TlsPskParameters parameters(std::vector<PSK> keys);

// 32 bytes from the secure random source: a new QR ticket or device key.
Bytes randomKey();

// 32 lowercase hexadecimal characters: a new device id.
std::string randomID();

// Equal bytes, in a time that depends only on the length.
bool constantTimeEqual(ByteView a, ByteView b);

// The login proof: HMAC-SHA256 of the connection's exported secret under the key the channel
// was opened with. 32 bytes.
Bytes pairingProof(ByteView key, ByteView exporter);

// The secret both ends export from the secure session, 32 bytes; none when the connection has
// no secure session or the export fails. TLS-PSK and QUIC connections alike.
std::optional<Bytes> exporterSecret(const net::Connection& connection);

// How a punch door's QUIC listener accepts a phone: the door protocol only, `identity` as its
// certificate, the door's idle time-out and flow-control windows, interactive video. IPv4 only,
// which is all a network choice could set on this system.
net::QuicParameters punchListener(net::CertifiedKeyRef identity);

}  // namespace QBASecurity
}  // namespace orva
