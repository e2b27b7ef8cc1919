#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <variant>
#include <vector>

#include "fake_connection.h"
#include "frame_bytes.h"
#include "phone/host_message_decoder.h"
#include "protocol/client_message.h"
#include "protocol/host_message.h"

namespace orva::test {

// The hello of the phone the session tests play: a balanced H.264 stream at 30 frames a second,
// of the main display, with sound.
inline HelloMessage phoneHello(std::uint16_t version = host::Welcome::kVersion) {
  HelloMessage hello;
  hello.version = version;
  hello.deviceName = "테스트 폰";
  hello.quality = StreamQuality::balanced;
  hello.fps = 30;
  hello.codec = VideoCodec::h264;
  hello.displayID = 0;
  hello.deviceID = "aa";
  hello.installID = "install-1";
  hello.proof = Bytes(32, 0x42);
  hello.wantsAudio = true;
  return hello;
}

// What the host sent over the connection so far, as the phone decodes it.
inline std::vector<HostMessage> sentMessages(const FakeConnection& connection) {
  std::vector<HostMessage> messages;
  for (const auto& frame : connection.sentFrames()) {
    const auto decoded = phone::decodeHostFrame(frame);
    EXPECT_TRUE(decoded.ok()) << decoded.reason();
    if (decoded.ok()) messages.push_back(decoded.message());
  }
  return messages;
}

// The messages of one kind among them, in order.
template <class Message>
std::vector<Message> messagesOf(const std::vector<HostMessage>& messages) {
  std::vector<Message> found;
  for (const auto& message : messages) {
    if (const auto* one = std::get_if<Message>(&message)) found.push_back(*one);
  }
  return found;
}

}  // namespace orva::test
