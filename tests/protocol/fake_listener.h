#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "platform/net/listener.h"

namespace orva::test {

// A listener whose life the test drives by hand: every report is posted to the listener's queue
// and reaches the state handler installed when it runs, as with a real listener.
class FakeListener final : public net::Listener, public std::enable_shared_from_this<FakeListener> {
 public:
  // Without a queue, the listener reports on the queue it is started on (reports before that are
  // a test's mistake).
  FakeListener(SerialQueueRef queue, net::TlsPskParameters parameters,
               std::optional<std::uint16_t> requestedPort);

  // --- the test's side; any thread ---
  void becomeReady(std::uint16_t port);
  void report(net::ListenerState state, std::optional<net::NetError> error = std::nullopt);
  void registration(net::ServiceRegistration event);
  void connect(net::ConnectionRef connection);
  // What cancel() ends in; a listener may fail while it is being closed.
  void endCancelAs(net::ListenerState state);

  const net::TlsPskParameters& parameters() const { return parameters_; }
  std::optional<std::uint16_t> requestedPort() const { return requestedPort_; }
  int startCount() const;
  int cancelCount() const;
  bool hasStateHandler() const;
  // Every service set, in order.
  std::vector<std::optional<net::ServiceDescription>> services() const;

  // --- net::Listener ---
  void setStateHandler(StateHandler handler) override;
  void setNewConnectionHandler(ConnectionHandler handler) override;
  void setService(std::optional<net::ServiceDescription> service) override;
  void setServiceRegistrationHandler(RegistrationHandler handler) override;
  void start(SerialQueueRef queue) override;
  void cancel() override;
  std::optional<std::uint16_t> port() const override;

 private:
  SerialQueueRef reportQueue() const;

  SerialQueueRef queue_;  // guarded by lock_ once the listener is shared
  const net::TlsPskParameters parameters_;
  const std::optional<std::uint16_t> requestedPort_;

  mutable std::mutex lock_;  // never held while calling out
  StateHandler stateHandler_;
  ConnectionHandler connectionHandler_;
  RegistrationHandler registrationHandler_;
  std::vector<std::optional<net::ServiceDescription>> services_;
  net::ListenerState state_ = net::ListenerState::setup;
  net::ListenerState cancelEndsAs_ = net::ListenerState::cancelled;
  std::optional<std::uint16_t> boundPort_;
  int starts_ = 0;
  int cancels_ = 0;
};

// Makes FakeListeners and remembers every attempt, with the virtual time it was made at.
class FakeListenerFactory final : public net::ListenerFactory {
 public:
  struct Attempt {
    Uptime at;
    std::optional<std::uint16_t> port;
    net::TlsPskParameters parameters;
    std::shared_ptr<FakeListener> listener;  // none when creation was made to fail
  };

  // `queue`: where the listeners report; none: each on the queue it is started on.
  FakeListenerFactory(SerialQueueRef queue, std::shared_ptr<Clock> clock)
      : queue_(std::move(queue)), clock_(std::move(clock)) {}

  // The next `count` creations give nothing.
  void failCreations(int count);

  std::vector<Attempt> attempts() const;
  std::size_t attemptCount() const;
  std::shared_ptr<FakeListener> latest() const;

  net::ListenerRef makeListener(const net::TlsPskParameters& parameters,
                                std::optional<std::uint16_t> port) override;

 private:
  const SerialQueueRef queue_;
  const std::shared_ptr<Clock> clock_;
  mutable std::mutex lock_;
  int failCreations_ = 0;
  std::vector<Attempt> attempts_;
};

}  // namespace orva::test
