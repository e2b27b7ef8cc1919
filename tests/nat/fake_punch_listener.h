#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "fake_datagram_port.h"
#include "nat/punch_listener.h"

namespace orva::test {

// A punch listener in memory: started, it lends out a datagram port in memory (which answers
// STUN as scripted) and waits for the test to report its states and play connections to it.
class FakePunchListener final : public PunchListener {
 public:
  explicit FakePunchListener(std::uint16_t port) : port_(port) {}

  // Scripts for the datagram port made at start: the STUN answer on each server port.
  void answerStunOn(std::uint16_t serverPort, FakeDatagramPort::StunAnswer answer);

  // --- the test's side; post to the queue the listener was started on ---
  void reportReady();
  void reportFailed();
  void hand(net::ConnectionRef connection);

  SerialQueueRef startedOn() const;
  std::shared_ptr<FakeDatagramPort> fakePort() const;
  int cancelCount() const;

  // --- PunchListener ---
  void setStateHandler(StateHandler handler) override;
  void setNewConnectionHandler(ConnectionHandler handler) override;
  void start(SerialQueueRef queue) override;
  void cancel() override;
  std::optional<std::uint16_t> port() const override;
  net::DatagramPortRef datagramPort() const override;

 private:
  void report(net::ListenerState state);

  const std::uint16_t port_;
  mutable std::mutex lock_;
  std::vector<std::pair<std::uint16_t, FakeDatagramPort::StunAnswer>> stunAnswers_;
  StateHandler stateHandler_;
  ConnectionHandler connectionHandler_;
  SerialQueueRef queue_;
  std::shared_ptr<FakeDatagramPort> datagramPort_;
  bool ready_ = false;
  int cancels_ = 0;
};

}  // namespace orva::test
