#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/bytes.h"
#include "protocol/host_message.h"
#include "protocol/message_type.h"

// The phone's side of the host's messages, for tests that stand in for a phone. It is strict
// where the host is lenient: a body must be exactly what the host is allowed to send, so any
// stray, missing or out-of-range byte shows up as a failure instead of being read past.
namespace orva::phone {

// One frame cut out of a byte stream: its type byte (known or not) and its body.
struct RawFrame {
  std::uint8_t type = 0;
  ByteView body;
};

// A whole frame: the header's length must equal the bytes after the type byte.
std::optional<RawFrame> splitFrame(ByteView frame);

// A frame whose body is its own, as FrameAssembler hands it out.
struct OwnedFrame {
  std::uint8_t type = 0;
  Bytes body;
};

// Collects bytes as they arrive from a connection and hands out the frames they complete.
class FrameAssembler {
 public:
  void append(ByteView bytes);
  // The next complete frame, copied out; nothing while its bytes are still missing.
  std::optional<OwnedFrame> next();
  std::size_t buffered() const { return buffer_.size(); }

 private:
  Bytes buffer_;
};

class HostDecodeResult {
 public:
  enum class Outcome {
    decoded,
    notHostType,  // a phone-to-host type, or a byte that names no type
    malformed,    // the body is not exactly what the host sends for that type
  };

  static HostDecodeResult decoded(HostMessage message);
  static HostDecodeResult failed(Outcome outcome, std::string reason);

  Outcome outcome() const { return outcome_; }
  bool ok() const { return outcome_ == Outcome::decoded; }
  // Only when ok().
  const HostMessage& message() const { return *message_; }
  // What was wrong, for a test's failure output; empty when decoded.
  const std::string& reason() const { return reason_; }

 private:
  HostDecodeResult(Outcome outcome, std::optional<HostMessage> message, std::string reason)
      : outcome_(outcome), message_(std::move(message)), reason_(std::move(reason)) {}

  Outcome outcome_;
  std::optional<HostMessage> message_;
  std::string reason_;
};

HostDecodeResult decodeHostMessage(MessageType type, ByteView body);
// A whole frame: header checked by splitFrame, then the body decoded.
HostDecodeResult decodeHostFrame(ByteView frame);

}  // namespace orva::phone
