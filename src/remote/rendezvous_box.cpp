#include "remote/rendezvous_box.h"

#include "platform/crypto/chacha20_poly1305.h"
#include "remote/base64_url.h"

namespace orva::RendezvousBox {
namespace {

// The words that end the associated data of each direction, shared with the phone app.
constexpr std::string_view kOfferWord = "offer";
constexpr std::string_view kAnswerWord = "answer";

const Bytes& keyFor(RendezvousKind kind, const RendezvousKeys& keys) {
  return kind == RendezvousKind::answer ? keys.answerKey : keys.offerKey;
}

}  // namespace

Bytes aad(std::string_view roomID, RendezvousKind kind) {
  std::string text(RendezvousKeys::kSalt);
  text += '/';
  text += roomID;
  text += '/';
  text += kind == RendezvousKind::answer ? kAnswerWord : kOfferWord;
  const ByteView bytes = viewOf(text);
  return Bytes(bytes.begin(), bytes.end());
}

std::string seal(const RendezvousMessage& message, const RendezvousKeys& keys, ByteView nonce) {
  const Bytes sealed = ChaCha20Poly1305::seal(keyFor(message.kind, keys), nonce, message.encoded(),
                                              aad(keys.roomID, message.kind));
  Bytes combined(nonce.begin(), nonce.end());
  combined.insert(combined.end(), sealed.begin(), sealed.end());
  return Base64URL::encode(combined);
}

std::optional<RendezvousMessage> open(std::string_view box, RendezvousKind expected,
                                      const RendezvousKeys& keys) {
  if (box.size() > kMostTextBytes) return std::nullopt;
  const auto combined = Base64URL::decode(box);
  if (!combined || combined->size() < ChaCha20Poly1305::kNonceSize + ChaCha20Poly1305::kTagSize) {
    return std::nullopt;
  }
  const ByteView bytes(*combined);
  const auto plaintext = ChaCha20Poly1305::open(
      keyFor(expected, keys), bytes.first(ChaCha20Poly1305::kNonceSize),
      bytes.subspan(ChaCha20Poly1305::kNonceSize), aad(keys.roomID, expected));
  if (!plaintext) return std::nullopt;
  auto message = RendezvousMessage::decode(*plaintext);
  if (!message || message->kind != expected) return std::nullopt;
  return message;
}

}  // namespace orva::RendezvousBox
