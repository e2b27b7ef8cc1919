#include "protocol/qba_security.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/crypto/constant_time.h"
#include "platform/crypto/hmac.h"
#include "platform/crypto/pbkdf2.h"
#include "platform/crypto/secure_random.h"
#include "platform/hex_text.h"
#include "protocol/unicode_text.h"

namespace orva::QBASecurity {
namespace {

constexpr std::size_t kPasswordSymbols = 2 * kPasswordGroupLength;

// Shared with the phone app: both ends must derive the same password key.
constexpr std::string_view kPasswordKeySalt = "qba-password-key-v1";
constexpr std::uint32_t kPasswordKeyRounds = 600'000;
static_assert(kPasswordKeySalt.size() == 19);

// Shared with the phone app: both ends export the proof's secret under this label.
constexpr std::string_view kExporterLabel = "EXPORTER-qba-proof-v1";
constexpr std::size_t kExporterSecretSize = 32;
static_assert(kExporterLabel.size() == 21);

constexpr std::size_t kRandomIDBytes = 16;

// Shared with the phone app: the one protocol a punch door speaks.
constexpr std::string_view kDoorProtocol = "orva/11";
constexpr std::chrono::milliseconds kDoorIdleTimeout{10'000};
constexpr std::uint64_t kDoorWindow = 16'777'216;
constexpr std::uint64_t kDoorUnidirectionalWindow = 1'048'576;

// A uniformly chosen index below `count`. A random byte is taken only when it falls below the
// largest multiple of `count` that fits in a byte, so every index has the same number of byte
// values behind it; the rest are drawn again.
std::size_t uniformIndex(std::size_t count) {
  constexpr std::size_t kByteValues = std::numeric_limits<std::uint8_t>::max() + 1;
  const std::size_t acceptedBelow = kByteValues - kByteValues % count;
  while (true) {
    std::uint8_t draw = 0;
    SecureRandom::fill({&draw, 1});
    if (draw < acceptedBelow) return draw % count;
  }
}

bool isSeparator(std::string_view character) {
  return character == "-" || UnicodeText::isWhiteSpace(character);
}

}  // namespace

std::string generatePassword() {
  static_assert(kPasswordAlphabet.size() == 32);
  std::string password;
  password.reserve(kPasswordSymbols + 1);
  for (std::size_t i = 0; i < kPasswordSymbols; ++i) {
    if (i == kPasswordGroupLength) password += '-';
    password += kPasswordAlphabet[uniformIndex(kPasswordAlphabet.size())];
  }
  return password;
}

std::string normalize(std::string_view password) {
  const std::string upper = UnicodeText::uppercased(password);
  std::string kept;
  kept.reserve(upper.size());
  for (const auto character : UnicodeText::characters(upper)) {
    if (!isSeparator(character)) kept += character;
  }
  return kept;
}

Bytes derivePSK(std::string_view password) {
  return Pbkdf2::hmacSha256(viewOf(normalize(password)), viewOf(kPasswordKeySalt),
                            kPasswordKeyRounds, kKeySize);
}

net::TlsPskParameters parameters(std::vector<PSK> keys) {
  net::TlsPskParameters result;
  result.keys = std::move(keys);
  result.noDelay = true;
  // A phone that vanished (Wi-Fi lost, app killed) is noticed within about 11 s.
  result.keepAliveIdle = std::chrono::seconds(5);
  result.keepAliveInterval = std::chrono::seconds(2);
  result.keepAliveCount = 3;
  result.connectionTimeout = std::chrono::seconds(8);
  // The keyed listener decides on address reuse.
  result.reuseLocalAddress = false;
  return result;
}

Bytes randomKey() { return SecureRandom::bytes(kKeySize); }

std::string randomID() {
  const Bytes key = randomKey();
  return HexText::of(ByteView(key).first(kRandomIDBytes));
}

bool constantTimeEqual(ByteView a, ByteView b) { return ConstantTime::equal(a, b); }

Bytes pairingProof(ByteView key, ByteView exporter) { return Hmac::sha256(key, exporter); }

std::optional<Bytes> exporterSecret(const net::Connection& connection) {
  auto secret = connection.exportKeyingMaterial(kExporterLabel, kExporterSecretSize);
  // A shorter secret would make a weaker proof: treat it as no export at all.
  if (!secret || secret->size() != kExporterSecretSize) return std::nullopt;
  return secret;
}

net::QuicParameters punchListener(net::CertifiedKeyRef identity) {
  net::QuicParameters parameters;
  parameters.applicationProtocols = {std::string(kDoorProtocol)};
  parameters.identity = std::move(identity);
  parameters.idleTimeout = kDoorIdleTimeout;
  parameters.initialMaxData = kDoorWindow;
  parameters.initialMaxStreamDataBidiLocal = kDoorWindow;
  parameters.initialMaxStreamDataBidiRemote = kDoorWindow;
  parameters.initialMaxStreamDataUni = kDoorUnidirectionalWindow;
  parameters.interactiveVideo = true;
  return parameters;
}

}  // namespace orva::QBASecurity
