// Sealed boxes of any content, opened as offers and as answers with a fixed room's keys: the
// answer is a message or nothing, never a crash; a box that opens is short enough and re-seals
// under its own nonce to a box that opens to the same message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/check.h"
#include "remote/base64_url.h"
#include "remote/rendezvous_box.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const orva::RendezvousKeys keys(orva::Bytes(32, 0x42));
  const std::string_view box(reinterpret_cast<const char*>(data), size);
  for (const auto kind : {orva::RendezvousKind::offer, orva::RendezvousKind::answer}) {
    const auto message = orva::RendezvousBox::open(box, kind, keys);
    if (!message) continue;
    orva::check(box.size() <= orva::RendezvousBox::kMostTextBytes && message->kind == kind,
                "a box opened that should not have");
    const auto nonce = orva::Base64URL::decode(box).value();
    const auto again = orva::RendezvousBox::seal(*message, keys, orva::ByteView(nonce).first(12));
    orva::check(orva::RendezvousBox::open(again, kind, keys) == message,
                "a re-sealed box opened to another message");
  }
  return 0;
}
