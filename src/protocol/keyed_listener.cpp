#include "protocol/keyed_listener.h"

#include <utility>

#include "platform/crypto/sha256.h"
#include "platform/log/logger.h"
#include "platform/text/texts.h"

namespace orva {
namespace {

constexpr Logger kLog(LogCategory::listener);

std::string describe(const std::optional<net::NetError>& error) {
  return error ? error->description : std::string("unknown error");
}

double seconds(std::chrono::milliseconds delay) {
  return std::chrono::duration<double>(delay).count();
}

}  // namespace

std::shared_ptr<KeyedListener> KeyedListener::make(std::string name, SerialQueueRef queue,
                                                   std::shared_ptr<net::ListenerFactory> factory) {
  return std::shared_ptr<KeyedListener>(
      new KeyedListener(std::move(name), std::move(queue), std::move(factory)));
}

KeyedListener::KeyedListener(std::string name, SerialQueueRef queue,
                             std::shared_ptr<net::ListenerFactory> factory)
    : name_(std::move(name)), queue_(std::move(queue)), factory_(std::move(factory)) {}

KeyedListener::~KeyedListener() {
  cancelRebind();
  if (!listener_) return;
  // Release the port even when the owner forgot stop(); the listener is touched on its queue only.
  queue_->async([listener = std::move(listener_)] {
    listener->setStateHandler(nullptr);
    listener->cancel();
  });
}

void KeyedListener::start(Completion then) {
  wanted_ = true;
  restart(std::move(then));
}

void KeyedListener::reload(Completion then) {
  if (!wanted_) {
    if (then) then();
    return;
  }
  if (restarting_ || !port()) return restart(std::move(then));
  if (!boundSignature_ || signature() != *boundSignature_) return restart(std::move(then));
  if (then) then();
}

void KeyedListener::stop() {
  wanted_ = false;
  failures_ = 0;
  cancelRebind();
  restart({});
}

void KeyedListener::advertiseAgain() {
  if (!listener_ || !port() || !service) return;
  kLog.notice("{} registering its name again", name_);
  // Withdrawing and adding the name again makes the responder announce it anew.
  listener_->setService(std::nullopt);
  listener_->setService(service);
}

std::optional<std::uint16_t> KeyedListener::port() const {
  if (!listener_ || !listenerReady_) return std::nullopt;
  return listener_->port();
}

void KeyedListener::restart(Completion then) {
  if (then) whenListening_.push_back(std::move(then));
  if (restarting_) {
    restartPending_ = true;  // the running restart picks it up when it finishes
    return;
  }
  restarting_ = true;
  restartPending_ = false;
  cancelRebind();
  if (!listener_) return bind();

  auto old = std::exchange(listener_, nullptr);
  listenerReady_ = false;
  boundSignature_.reset();
  // The new bind waits until the old listener has let go of its port. A listener that fails
  // while being cancelled has let go too; either way bind only once.
  auto bound = std::make_shared<bool>(false);
  old->setStateHandler([weak = weak_from_this(), bound](net::ListenerState state,
                                                        const std::optional<net::NetError>&) {
    if (state != net::ListenerState::cancelled && state != net::ListenerState::failed) return;
    if (std::exchange(*bound, true)) return;
    if (auto self = weak.lock()) self->bind();
  });
  old->cancel();
}

void KeyedListener::bind() {
  if (!wanted_) return finishRestart();

  const bool moved = moveAfter && failures_ >= *moveAfter;
  // One look at the keys, so the signature describes exactly what the listener offers.
  const auto current = keys();
  auto parameters = QBASecurity::parameters(current);
  // A restarted listener takes back its port while connections of the old one linger.
  parameters.reuseLocalAddress = true;
  const BindRequest request{moved, preferredPort()};
  const auto port = moved ? std::nullopt : request.requested;
  auto signature = keySignature(current);

  auto listener = factory_->makeListener(parameters, port);
  if (!listener) return bindFailed("could not create");

  listener->setService(service);
  installHandlers(listener, request);
  listener_ = listener;
  listenerReady_ = false;
  boundSignature_ = std::move(signature);
  listener->start(queue_);
}

void KeyedListener::installHandlers(const net::ListenerRef& listener, BindRequest request) {
  const std::weak_ptr<KeyedListener> weakSelf = weak_from_this();
  const std::weak_ptr<net::Listener> weakListener = listener;

  // Installed even without a service: the owner may give one before advertiseAgain().
  listener->setServiceRegistrationHandler([weakSelf, weakListener](net::ServiceRegistration event) {
    auto self = weakSelf.lock();
    if (!self || !self->listener_ || self->listener_ != weakListener.lock()) return;
    if (event == net::ServiceRegistration::added) {
      kLog.notice("{} name registered", self->name_);
    } else {
      kLog.notice("{} name withdrawn", self->name_);
    }
  });

  listener->setNewConnectionHandler([weakSelf, weakListener](net::ConnectionRef connection) {
    auto self = weakSelf.lock();
    // A listener being replaced may still hold keys that were just taken away: its late
    // connections are turned down, not handed over.
    if (!self || !self->listener_ || self->listener_ != weakListener.lock()) {
      connection->cancel();
      return;
    }
    if (self->onConnection) {
      self->onConnection(std::move(connection));
    } else {
      connection->cancel();
    }
  });

  listener->setStateHandler(
      [weakSelf, weakListener, request](net::ListenerState state,
                                        const std::optional<net::NetError>& error) {
        // Locals: a failed state removes this handler while it runs.
        auto self = weakSelf.lock();
        auto from = weakListener.lock();
        if (!self || !from) return;
        self->listenerStateChanged(from, request, state, error);
      });
}

void KeyedListener::listenerStateChanged(const net::ListenerRef& from, BindRequest request,
                                         net::ListenerState state,
                                         const std::optional<net::NetError>& error) {
  if (from != listener_) return;  // a replaced listener's late news
  switch (state) {
    case net::ListenerState::ready: becameReady(from, request); break;
    case net::ListenerState::waiting: startedWaiting(error); break;
    case net::ListenerState::failed: listenerFailed(from, error); break;
    case net::ListenerState::setup:
    case net::ListenerState::cancelled: break;
  }
}

void KeyedListener::becameReady(const net::ListenerRef& listener, BindRequest request) {
  if (failures_ > 0) kLog.notice("{} listening again after {} failure(s)", name_, failures_);
  const bool hadFailures = failures_ > 0;
  failures_ = 0;
  listenerReady_ = true;
  if (const auto bound = listener->port()) {
    const bool onPreferred = !request.moved && request.requested && *request.requested == *bound;
    if (onReady) onReady(*bound, onPreferred, hadFailures);
  }
  finishRestart();
}

// Waiting is no failure: the listener stays and may become ready by itself. There is no
// permission for the local network to be refused here, so no reason is added to the line.
void KeyedListener::startedWaiting(const std::optional<net::NetError>& error) {
  listenerReady_ = false;
  kLog.notice("{} listener waiting: {}", name_, describe(error));
  finishRestart();
}

void KeyedListener::listenerFailed(const net::ListenerRef& listener,
                                   const std::optional<net::NetError>& error) {
  const std::string reason = describe(error);
  listener_ = nullptr;
  listenerReady_ = false;
  boundSignature_.reset();
  listener->setStateHandler(nullptr);
  listener->cancel();
  bindFailed(reason);
}

void KeyedListener::bindFailed(const std::string& reason) {
  if (!wanted_) return finishRestart();

  ++failures_;
  const auto delay = ListenerRetry::delayAfter(failures_);
  kLog.notice("{} listener failed ({}): {}; again in {:.1f}s", name_, failures_, reason,
              seconds(delay));
  // Armed before anyone hears of the failure: a stop, or a restart that a callback, a completion
  // or a pending reload starts now, calls this rebind off, and the latest failure's delay is the
  // one that counts.
  cancelRebind();
  rebindWork_ = queue_->asyncAfter(delay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->rebindDue();
  });
  if (failures_ == 1 || failures_ == 7) {
    if (onFailed) onFailed(Texts::shared().lookup("서버를 시작하지 못했습니다. 다시 시도하는 중…"));
  }
  finishRestart();
}

void KeyedListener::rebindDue() {
  rebindWork_ = nullptr;
  if (wanted_ && !listener_ && !restarting_) restart({});
}

void KeyedListener::finishRestart() {
  restarting_ = false;
  if (restartPending_) return restart({});  // queued completions wait for that restart
  auto completions = std::exchange(whenListening_, {});
  for (auto& completion : completions) completion();
}

Bytes KeyedListener::signature() const { return keySignature(keys()); }

Bytes KeyedListener::keySignature(const std::vector<QBASecurity::PSK>& keys) {
  Sha256 hasher;
  static constexpr std::uint8_t kSeparator[] = {0x00};
  for (const auto& key : keys) {
    hasher.update(viewOf(key.identity));
    hasher.update(kSeparator);
    hasher.update(key.key);
  }
  return hasher.finish();
}

void KeyedListener::cancelRebind() {
  if (auto work = std::exchange(rebindWork_, nullptr)) work->cancel();
}

}  // namespace orva
