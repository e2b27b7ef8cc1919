#pragma once

#include <cstdint>

#include "protocol/client_message.h"
#include "protocol/frame.h"
#include "protocol/message_type.h"

// The phone's side of its own messages: every phone-to-host message as a whole frame, written
// field by field the way the phone app writes it, so that tests drive the host with the bytes it
// meets in the field rather than with the host's own idea of them.
namespace orva::phone {

// How far into the hello's optional end a phone writes. Each part needs every part before it:
// the host reads them in this order and only while bytes remain.
enum class HelloTail : std::uint8_t {
  none,       // ends after the codec byte, as the oldest phones do
  displayID,  // + u32 display id
  spareByte,  // + the byte between the display id and the identity, written as 0
  identity,   // + device id, install id and proof
  audio,      // + the audio byte (bit 0: wants audio); the hello as today's phone sends it
};

// The type byte a message goes out with.
MessageType messageTypeOf(const ClientMessage& message);

// One whole frame: u32 body length, type byte, body. A hello goes out whole (HelloTail::audio).
Frame encodeClientMessage(const ClientMessage& message);

Frame encodeHello(const HelloMessage& hello, HelloTail tail = HelloTail::audio);

}  // namespace orva::phone
