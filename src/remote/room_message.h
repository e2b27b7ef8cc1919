#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orva {

// One text frame of a rendezvous room: compact JSON with its keys in sorted order, "box", "id"
// and "t" ("offer" or "answer"), or only "t" = "forget". Besides these the server and the host
// exchange the bare texts "ping" and "pong".
struct RoomMessage {
  struct Offer {
    std::string id;   // 16 lowercase hex characters
    std::string box;  // a sealed box (RendezvousBox)
    friend bool operator==(const Offer&, const Offer&) = default;
  };
  struct Answer {
    std::string id;
    std::string box;
    friend bool operator==(const Answer&, const Answer&) = default;
  };
  struct Forget {
    friend bool operator==(const Forget&, const Forget&) = default;
  };

  static constexpr std::size_t kMostFrameBytes = 2048;
  static constexpr std::size_t kIDSize = 16;

  static RoomMessage offer(std::string id, std::string box) {
    return {Offer{std::move(id), std::move(box)}};
  }
  static RoomMessage answer(std::string id, std::string box) {
    return {Answer{std::move(id), std::move(box)}};
  }
  static RoomMessage forget() { return {Forget{}}; }

  std::variant<Offer, Answer, Forget> value;
  friend bool operator==(const RoomMessage&, const RoomMessage&) = default;

  // The frame's text; empty in the unlikely case that it cannot be written as JSON.
  std::string encoded() const;

  // Nothing for a frame over 2048 bytes, no JSON object, a "t" that is no text or no kind, or
  // (apart from "forget", whose other keys are not looked at) an "id" that is not 16 lowercase hex
  // characters or a "box" that is no valid box.
  static std::optional<RoomMessage> decode(std::string_view text);
};

}  // namespace orva
