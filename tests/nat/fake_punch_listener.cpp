#include "fake_punch_listener.h"

namespace orva::test {

void FakePunchListener::answerStunOn(std::uint16_t serverPort,
                                     FakeDatagramPort::StunAnswer answer) {
  std::lock_guard guard(lock_);
  stunAnswers_.emplace_back(serverPort, std::move(answer));
}

void FakePunchListener::reportReady() { report(net::ListenerState::ready); }

void FakePunchListener::reportFailed() { report(net::ListenerState::failed); }

void FakePunchListener::report(net::ListenerState state) {
  const auto queue = startedOn();
  queue->async([this, state] {
    StateHandler handler;
    {
      std::lock_guard guard(lock_);
      if (state == net::ListenerState::ready) ready_ = true;
      handler = stateHandler_;
    }
    if (handler) handler(state, std::nullopt);
  });
}

void FakePunchListener::hand(net::ConnectionRef connection) {
  const auto queue = startedOn();
  queue->async([this, connection = std::move(connection)] {
    ConnectionHandler handler;
    {
      std::lock_guard guard(lock_);
      handler = connectionHandler_;
    }
    if (handler) handler(connection);
  });
}

SerialQueueRef FakePunchListener::startedOn() const {
  std::lock_guard guard(lock_);
  return queue_;
}

std::shared_ptr<FakeDatagramPort> FakePunchListener::fakePort() const {
  std::lock_guard guard(lock_);
  return datagramPort_;
}

int FakePunchListener::cancelCount() const {
  std::lock_guard guard(lock_);
  return cancels_;
}

void FakePunchListener::setStateHandler(StateHandler handler) {
  std::lock_guard guard(lock_);
  stateHandler_ = std::move(handler);
}

void FakePunchListener::setNewConnectionHandler(ConnectionHandler handler) {
  std::lock_guard guard(lock_);
  connectionHandler_ = std::move(handler);
}

void FakePunchListener::start(SerialQueueRef queue) {
  std::lock_guard guard(lock_);
  queue_ = queue;
  datagramPort_ = std::make_shared<FakeDatagramPort>(queue, net::Endpoint{"0.0.0.0", port_});
  for (const auto& [serverPort, answer] : stunAnswers_)
    datagramPort_->answerStunOn(serverPort, answer);
}

void FakePunchListener::cancel() {
  std::lock_guard guard(lock_);
  ++cancels_;
  ready_ = false;
}

std::optional<std::uint16_t> FakePunchListener::port() const {
  std::lock_guard guard(lock_);
  return ready_ ? std::optional(port_) : std::nullopt;
}

net::DatagramPortRef FakePunchListener::datagramPort() const {
  std::lock_guard guard(lock_);
  return ready_ ? datagramPort_ : nullptr;
}

}  // namespace orva::test
