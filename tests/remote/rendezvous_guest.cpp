#include "remote/rendezvous_guest.h"

#include "platform/crypto/secure_random.h"
#include "platform/net/beast_websocket_transport.h"
#include "remote/rendezvous_box.h"
#include "remote/room_message.h"

namespace orva::test {

RendezvousGuest::RendezvousGuest(RendezvousKeys keys)
    : keys_(std::move(keys)),
      queue_(SerialQueue::make("qba.test.guest")),
      transport_(net::BeastWebSocketTransport::make(queue_)) {}

RendezvousGuest::~RendezvousGuest() {
  if (connection_) transport_->close(*connection_, 1000);
  transport_.reset();
  queue_->sync([] {});  // what the transport posted runs while the guest is still whole
}

bool RendezvousGuest::enter(const std::string& socketURL) {
  net::WebSocketRequest request{socketURL + "v1/r/" + keys_.roomID + "/guest",
                                {{"Authorization", "ORVA-Guest " + keys_.guestToken}}};
  connection_ = transport_->open(std::move(request),
                                 [this](auto, const net::WebSocketEvent& event) { handle(event); });
  std::unique_lock guard(lock_);
  changed_.wait_for(guard, kLimit, [this] { return entered_.has_value(); });
  return entered_.value_or(false);
}

std::string RendezvousGuest::postOffer(const RendezvousMessage& offer) {
  const std::string id = RendezvousKeys::hex(SecureRandom::bytes(8));
  const std::string box = RendezvousBox::seal(offer, keys_, SecureRandom::bytes(12));
  sendText(RoomMessage::offer(id, box).encoded());
  return id;
}

void RendezvousGuest::sendText(const std::string& text) {
  transport_->sendText(*connection_, text, nullptr);
}

std::optional<RendezvousMessage> RendezvousGuest::answerTo(const std::string& id) {
  std::unique_lock guard(lock_);
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (true) {
    while (!texts_.empty()) {
      const auto frame = RoomMessage::decode(texts_.front());
      texts_.pop_front();
      const auto* answer = frame ? std::get_if<RoomMessage::Answer>(&frame->value) : nullptr;
      if (answer && answer->id == id) {
        return RendezvousBox::open(answer->box, RendezvousKind::answer, keys_);
      }
    }
    if (changed_.wait_until(guard, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

void RendezvousGuest::handle(const net::WebSocketEvent& event) {
  std::lock_guard guard(lock_);
  if (std::holds_alternative<net::WebSocketEvent::Opened>(event.value)) {
    entered_ = true;
  } else if (const auto* text = std::get_if<net::WebSocketEvent::Text>(&event.value)) {
    texts_.push_back(text->text);
  } else if (!entered_) {
    entered_ = false;
  }
  changed_.notify_all();
}

}  // namespace orva::test
