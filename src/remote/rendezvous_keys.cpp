#include "remote/rendezvous_keys.h"

#include "platform/crypto/hkdf.h"
#include "platform/crypto/sha256.h"
#include "platform/hex_text.h"
#include "remote/base64_url.h"

namespace orva {
namespace {

// The info of each derived value, shared with the phone app.
constexpr std::string_view kRoomInfo = "room";
constexpr std::string_view kHostInfo = "host";
constexpr std::string_view kGuestInfo = "guest";
constexpr std::string_view kOfferInfo = "offer";
constexpr std::string_view kAnswerInfo = "answer";

constexpr std::size_t kValueSize = 32;
constexpr std::size_t kRoomIDBytes = 16;

Bytes derive(ByteView secret, std::string_view info) {
  return Hkdf::sha256(secret, viewOf(RendezvousKeys::kSalt), viewOf(info), kValueSize);
}

}  // namespace

RendezvousKeys::RendezvousKeys(ByteView deviceKey)
    : roomID(hex(ByteView(derive(deviceKey, kRoomInfo)).first(kRoomIDBytes))),
      hostToken(Base64URL::encode(derive(deviceKey, kHostInfo))),
      guestToken(Base64URL::encode(derive(deviceKey, kGuestInfo))),
      guestHash(hash(guestToken)),
      hostHash(hash(hostToken)),
      offerKey(derive(deviceKey, kOfferInfo)),
      answerKey(derive(deviceKey, kAnswerInfo)) {}

std::string RendezvousKeys::hex(ByteView bytes) { return HexText::of(bytes); }

std::string RendezvousKeys::hash(std::string_view text) {
  return hex(Sha256::digest(viewOf(text)));
}

}  // namespace orva
