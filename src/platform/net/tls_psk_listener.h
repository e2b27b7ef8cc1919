#pragma once

#include <asio/ip/tcp.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/dispatch/serial_queue.h"
#include "platform/mdns/service_publisher.h"
#include "platform/net/listener.h"
#include "platform/net/tls_context.h"
#include "platform/net/tls_psk_parameters.h"

namespace orva::net {

// A TCP listener on every address (one IPv6 socket that takes IPv4 too) handing over TLS-PSK
// connections that are not started yet. The keys are those of the parameters it was made with;
// a changed key list takes a new listener. Bound and listening, it is ready and advertises its
// service, if it has one, on the port it got.
class TlsPskListener final : public Listener, public std::enable_shared_from_this<TlsPskListener> {
 public:
  // Nothing when the TLS settings cannot be made.
  static std::shared_ptr<TlsPskListener> make(
      const TlsPskParameters& parameters, std::optional<std::uint16_t> port,
      std::shared_ptr<mdns::ServicePublisherFactory> publishers = nullptr);

  ~TlsPskListener() override;

  void setStateHandler(StateHandler handler) override { stateHandler_ = std::move(handler); }
  void setNewConnectionHandler(ConnectionHandler handler) override {
    connectionHandler_ = std::move(handler);
  }
  void setService(std::optional<ServiceDescription> service) override;
  void setServiceRegistrationHandler(RegistrationHandler handler) override {
    registrationHandler_ = std::move(handler);
  }
  void start(SerialQueueRef queue) override;
  void cancel() override;
  std::optional<std::uint16_t> port() const override;

 private:
  TlsPskListener(std::shared_ptr<const TlsContext> context, const TlsPskParameters& parameters,
                 std::optional<std::uint16_t> port,
                 std::shared_ptr<mdns::ServicePublisherFactory> publishers);

  void bind();
  std::optional<NetError> openAndListen();
  void waitForConnections();
  void acceptWaiting();
  void handOver(int socket);
  void advertise();
  void report(ListenerState state, const std::optional<NetError>& error);

  const std::shared_ptr<const TlsContext> context_;
  const TlsPskParameters connectionParameters_;  // without the keys
  const std::optional<std::uint16_t> requestedPort_;
  const std::shared_ptr<mdns::ServicePublisherFactory> publishers_;

  // All on the queue once started.
  SerialQueueRef queue_;
  std::optional<asio::ip::tcp::acceptor> acceptor_;
  ListenerState state_ = ListenerState::setup;
  std::atomic<int> port_{-1};
  StateHandler stateHandler_;
  ConnectionHandler connectionHandler_;
  RegistrationHandler registrationHandler_;
  std::optional<ServiceDescription> service_;
  std::unique_ptr<mdns::ServicePublisher> publisher_;
  WorkItemRef acceptRetry_;
};

// Makes TLS-PSK listeners, advertised through `publishers` when given.
class TlsPskListenerFactory final : public ListenerFactory {
 public:
  explicit TlsPskListenerFactory(
      std::shared_ptr<mdns::ServicePublisherFactory> publishers = nullptr)
      : publishers_(std::move(publishers)) {}

  ListenerRef makeListener(const TlsPskParameters& parameters,
                           std::optional<std::uint16_t> port) override;

 private:
  std::shared_ptr<mdns::ServicePublisherFactory> publishers_;
};

}  // namespace orva::net
