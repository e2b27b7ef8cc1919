#include "fake_listener.h"

#include <utility>

#include "platform/check.h"

namespace orva::test {

FakeListener::FakeListener(SerialQueueRef queue, net::TlsPskParameters parameters,
                           std::optional<std::uint16_t> requestedPort)
    : queue_(std::move(queue)), parameters_(std::move(parameters)), requestedPort_(requestedPort) {}

void FakeListener::becomeReady(std::uint16_t port) {
  {
    std::lock_guard guard(lock_);
    boundPort_ = port;
  }
  report(net::ListenerState::ready);
}

void FakeListener::report(net::ListenerState state, std::optional<net::NetError> error) {
  reportQueue()->async([this, keep = shared_from_this(), state, error = std::move(error)] {
    StateHandler handler;
    {
      std::lock_guard guard(lock_);
      state_ = state;
      handler = stateHandler_;  // a copy: the handler may remove itself while it runs
    }
    if (handler) handler(state, error);
  });
}

void FakeListener::registration(net::ServiceRegistration event) {
  reportQueue()->async([this, keep = shared_from_this(), event] {
    RegistrationHandler handler;
    {
      std::lock_guard guard(lock_);
      handler = registrationHandler_;
    }
    if (handler) handler(event);
  });
}

void FakeListener::connect(net::ConnectionRef connection) {
  reportQueue()->async([this, keep = shared_from_this(), connection = std::move(connection)] {
    ConnectionHandler handler;
    {
      std::lock_guard guard(lock_);
      handler = connectionHandler_;
    }
    if (handler) handler(connection);
  });
}

void FakeListener::endCancelAs(net::ListenerState state) {
  std::lock_guard guard(lock_);
  cancelEndsAs_ = state;
}

int FakeListener::startCount() const {
  std::lock_guard guard(lock_);
  return starts_;
}

int FakeListener::cancelCount() const {
  std::lock_guard guard(lock_);
  return cancels_;
}

bool FakeListener::hasStateHandler() const {
  std::lock_guard guard(lock_);
  return static_cast<bool>(stateHandler_);
}

std::vector<std::optional<net::ServiceDescription>> FakeListener::services() const {
  std::lock_guard guard(lock_);
  return services_;
}

void FakeListener::setStateHandler(StateHandler handler) {
  std::lock_guard guard(lock_);
  stateHandler_ = std::move(handler);
}

void FakeListener::setNewConnectionHandler(ConnectionHandler handler) {
  std::lock_guard guard(lock_);
  connectionHandler_ = std::move(handler);
}

void FakeListener::setService(std::optional<net::ServiceDescription> service) {
  std::lock_guard guard(lock_);
  services_.push_back(std::move(service));
}

void FakeListener::setServiceRegistrationHandler(RegistrationHandler handler) {
  std::lock_guard guard(lock_);
  registrationHandler_ = std::move(handler);
}

void FakeListener::start(SerialQueueRef queue) {
  std::lock_guard guard(lock_);
  ++starts_;
  if (!queue_) queue_ = std::move(queue);
}

SerialQueueRef FakeListener::reportQueue() const {
  std::lock_guard guard(lock_);
  check(queue_ != nullptr, "a fake listener reports only once it has a queue");
  return queue_;
}

void FakeListener::cancel() {
  net::ListenerState ending;
  {
    std::lock_guard guard(lock_);
    ++cancels_;
    if (state_ == net::ListenerState::cancelled || state_ == net::ListenerState::failed) return;
    boundPort_.reset();
    ending = cancelEndsAs_;
  }
  net::NetError error;
  error.description = "closed while failing";
  report(ending, ending == net::ListenerState::failed ? std::optional(error) : std::nullopt);
}

std::optional<std::uint16_t> FakeListener::port() const {
  std::lock_guard guard(lock_);
  return state_ == net::ListenerState::ready ? boundPort_ : std::nullopt;
}

void FakeListenerFactory::failCreations(int count) {
  std::lock_guard guard(lock_);
  failCreations_ = count;
}

std::vector<FakeListenerFactory::Attempt> FakeListenerFactory::attempts() const {
  std::lock_guard guard(lock_);
  return attempts_;
}

std::size_t FakeListenerFactory::attemptCount() const {
  std::lock_guard guard(lock_);
  return attempts_.size();
}

std::shared_ptr<FakeListener> FakeListenerFactory::latest() const {
  std::lock_guard guard(lock_);
  return attempts_.empty() ? nullptr : attempts_.back().listener;
}

net::ListenerRef FakeListenerFactory::makeListener(const net::TlsPskParameters& parameters,
                                                   std::optional<std::uint16_t> port) {
  std::lock_guard guard(lock_);
  std::shared_ptr<FakeListener> listener;
  if (failCreations_ > 0) {
    --failCreations_;
  } else {
    listener = std::make_shared<FakeListener>(queue_, parameters, port);
  }
  attempts_.push_back({clock_->uptime(), port, parameters, listener});
  return listener;
}

}  // namespace orva::test
