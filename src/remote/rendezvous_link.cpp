#include "remote/rendezvous_link.h"

#include "remote/rendezvous_policy.h"
#include "remote/room_message.h"

namespace orva {
namespace {

constexpr std::string_view kTextPing = "ping";
constexpr std::string_view kTextPong = "pong";

}  // namespace

std::shared_ptr<RendezvousLink> RendezvousLink::make(
    RendezvousKeys keys, net::Url base, std::string name,
    std::shared_ptr<net::WebSocketTransport> transport, QueueRef mainQueue) {
  return std::shared_ptr<RendezvousLink>(new RendezvousLink(std::move(keys), std::move(base),
                                                            std::move(name), std::move(transport),
                                                            std::move(mainQueue)));
}

RendezvousLink::RendezvousLink(RendezvousKeys keys, net::Url base, std::string name,
                               std::shared_ptr<net::WebSocketTransport> transport,
                               QueueRef mainQueue)
    : keys_(std::move(keys)),
      base_(std::move(base)),
      name_(std::move(name)),
      transport_(std::move(transport)),
      mainQueue_(std::move(mainQueue)) {}

RendezvousLink::~RendezvousLink() {
  cancel(retryWork_);
  cancel(forgetCap_);
  tearDown(kGoingAway);
}

// --- the owner's operations ---

void RendezvousLink::start() {
  if (forgotten_) return;
  if (state_.is<State::Failing>()) {
    if (!connection_ && !retryWork_) open();
  } else if (state_.is<State::Stopped>()) {
    failures_ = 0;
    open();
  }
}

void RendezvousLink::stop(std::uint16_t code) {
  cancel(retryWork_);
  const bool hadConnection = connection_.has_value();
  tearDown(code);
  failures_ = 0;
  if (hadConnection) log_.notice("{}: closed ({})", name_, code);
  setState(State::stopped());
}

void RendezvousLink::reconnectNow() {
  if (forgotten_ || state_.is<State::Stopped>()) return;
  const auto* failing = std::get_if<State::Failing>(&state_.value);
  // The server's refusal is respected: its wait runs out first.
  if (failing && (failing->status == RendezvousPolicy::kForbidden ||
                  failing->status == RendezvousPolicy::kTooManyRequests)) {
    return;
  }
  cancel(retryWork_);
  tearDown(kGoingAway);
  if (!failing) failures_ = 0;
  open();
}

void RendezvousLink::forget(std::function<void()> done) {
  if (forgotten_) return;
  forgotten_ = std::move(done);
  cancel(retryWork_);
  forgetCap_ = mainQueue_->asyncAfter(kForgetLimit, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->finishForgetting(false);
  });
  if (state_.is<State::Ready>()) {
    if (connection_) {
      sendForget();
    } else {
      finishForgetting(false);
    }
  } else if (!connection_) {
    open();  // the forget frame goes out once it opens
  }
}

void RendezvousLink::sendAnswer(const std::string& id, const std::string& box) {
  if (!state_.is<State::Ready>() || !connection_) return;
  transport_->sendText(
      *connection_, RoomMessage::answer(id, box).encoded(),
      [weak = weak_from_this(), log = log_](const std::optional<net::WebSocketSendError>& error) {
        if (!error) return;
        const auto self = weak.lock();
        log.notice("{}: answer not sent ({} {})", self ? self->name_ : "room", error->domain,
                   error->code);
      });
}

// --- connecting ---

void RendezvousLink::open() {
  net::WebSocketRequest request{RendezvousPolicy::hostURL(keys_.roomID, base_),
                                RendezvousPolicy::hostHeaders(keys_)};
  const auto handler = [weak = weak_from_this()](ConnectionID connection,
                                                 const net::WebSocketEvent& event) {
    if (auto self = weak.lock()) self->handle(connection, event);
  };
  connection_ = transport_->open(std::move(request), handler);
  openedAt_.reset();
  // A link that is retrying stays failing while it tries.
  if (failures_ == 0) setState(State::connecting());
}

void RendezvousLink::handle(ConnectionID connection, const net::WebSocketEvent& event) {
  if (!isCurrent(connection)) return;
  if (std::holds_alternative<net::WebSocketEvent::Opened>(event.value)) {
    opened();
  } else if (const auto* text = std::get_if<net::WebSocketEvent::Text>(&event.value)) {
    received(text->text);
  } else if (std::holds_alternative<net::WebSocketEvent::Pong>(event.value)) {
    pongArrived();
  } else if (const auto* closed = std::get_if<net::WebSocketEvent::Closed>(&event.value)) {
    ended(std::nullopt, closed->code);
  } else if (const auto* failed = std::get_if<net::WebSocketEvent::Failed>(&event.value)) {
    ended(failed->status, 0);
  }
}

void RendezvousLink::opened() {
  openedAt_ = mainQueue_->clock().uptime();
  if (forgotten_) {
    sendForget();
    return;
  }
  const std::string after =
      failures_ >= 1 ? " after " + std::to_string(failures_) + " failure(s)" : "";
  log_.notice("{}: connected{}", name_, after);
  setState(State::ready());
  startPings();
}

void RendezvousLink::received(const std::string& text) {
  if (text == kTextPong) return;
  const auto message = RoomMessage::decode(text);
  if (!message) {
    log_.notice("{}: message not understood", name_);
    return;
  }
  // The server relays only offers to us; an answer or forget from it means nothing here.
  if (const auto* offer = std::get_if<RoomMessage::Offer>(&message->value); offer && onOffer) {
    onOffer(offer->id, offer->box);
  }
}

// --- keeping it alive ---

void RendezvousLink::startPings() {
  const auto connection = connection_;
  pingTimer_ = RepeatingTimer::start(
      mainQueue_, kPingInterval, kPingInterval, [weak = weak_from_this(), connection] {
        if (auto self = weak.lock(); self && self->isCurrent(connection)) self->protocolPing();
      });
  textPingTimer_ = RepeatingTimer::start(
      mainQueue_, kTextPingInterval, kTextPingInterval, [weak = weak_from_this(), connection] {
        auto self = weak.lock();
        if (!self || !self->isCurrent(connection)) return;
        self->transport_->sendText(*connection, std::string(kTextPing), nullptr);
      });
}

void RendezvousLink::protocolPing() {
  if (pongWait_) return;  // still waiting for the last one
  pongWait_ =
      mainQueue_->asyncAfter(kPongWait, [weak = weak_from_this(), connection = connection_] {
        if (auto self = weak.lock(); self && self->isCurrent(connection)) self->noPong();
      });
  transport_->ping(*connection_);
}

void RendezvousLink::pongArrived() { cancel(pongWait_); }

void RendezvousLink::noPong() {
  pongWait_.reset();
  log_.notice("{}: no pong", name_);
  ended(std::nullopt, 0);
}

// --- ending and retrying ---

void RendezvousLink::ended(std::optional<int> status, std::uint16_t closeCode) {
  const bool everOpened = openedAt_.has_value();
  const Duration open = everOpened ? mainQueue_->clock().uptime() - *openedAt_ : Duration::zero();
  if (everOpened) status.reset();
  tearDown(kNormalClosure);
  if (forgotten_) {
    finishForgetting(false);
    return;
  }
  if (state_.is<State::Stopped>()) return;

  failures_ = everOpened && open >= kLastedLongEnough ? 1 : failures_ + 1;
  if (status == RendezvousPolicy::kSwitchingProtocols) status.reset();
  const Duration delay = RendezvousPolicy::reconnectDelay(failures_, status);
  const auto delaySeconds = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
  if (everOpened) {
    log_.notice("{}: closed (code {}) after {} s; again in {} s", name_, closeCode,
                std::chrono::duration_cast<std::chrono::seconds>(open).count(), delaySeconds);
  } else {
    log_.notice("{}: could not connect (status {}); again in {} s", name_,
                status ? std::to_string(*status) : "none", delaySeconds);
  }
  setState(State::failing(failures_, status));
  scheduleRetry(delay);
}

void RendezvousLink::scheduleRetry(Duration delay) {
  cancel(retryWork_);
  retryWork_ = mainQueue_->asyncAfter(delay, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->retryWork_.reset();
    if (self->state_.is<State::Failing>() && !self->connection_) self->open();
  });
}

void RendezvousLink::tearDown(std::uint16_t code) {
  if (pingTimer_) pingTimer_->cancel();
  if (textPingTimer_) textPingTimer_->cancel();
  pingTimer_.reset();
  textPingTimer_.reset();
  cancel(pongWait_);
  if (connection_) transport_->close(*connection_, code);
  connection_.reset();
  openedAt_.reset();
}

// --- deleting the room ---

void RendezvousLink::sendForget() {
  transport_->sendText(
      *connection_, RoomMessage::forget().encoded(),
      [weak = weak_from_this()](const std::optional<net::WebSocketSendError>& error) {
        if (auto self = weak.lock()) self->finishForgetting(!error);
      });
}

void RendezvousLink::finishForgetting(bool sent) {
  if (!forgotten_) return;
  auto done = std::move(*forgotten_);
  forgotten_.reset();
  cancel(forgetCap_);
  cancel(retryWork_);
  tearDown(kNormalClosure);
  setState(State::stopped());
  log_.notice("{}: {}", name_, sent ? "room deleted" : "room not deleted (helper not reached)");
  if (done) done();
}

// --- helpers ---

void RendezvousLink::setState(State state) {
  if (state == state_) return;
  state_ = std::move(state);
  if (onState) onState(state_);
}

bool RendezvousLink::isCurrent(std::optional<ConnectionID> connection) const {
  return connection && connection == connection_;
}

void RendezvousLink::cancel(WorkItemRef& item) {
  if (item) item->cancel();
  item.reset();
}

}  // namespace orva
