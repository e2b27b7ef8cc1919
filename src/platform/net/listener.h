#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/serial_queue.h"
#include "platform/net/connection.h"
#include "platform/net/net_error.h"
#include "platform/net/tls_psk_parameters.h"

namespace orva::net {

enum class ListenerState { setup, waiting, ready, failed, cancelled };

// A DNS-SD service to advertise: "name" of "type" ("_qbadesk._tcp") in "domain" (empty: the
// default), with its TXT record.
struct ServiceDescription {
  std::string name;
  std::string type;
  std::string domain;
  std::map<std::string, std::string> txt;

  friend bool operator==(const ServiceDescription&, const ServiceDescription&) = default;
};

enum class ServiceRegistration { added, removed };

// A listening socket that hands over new connections, not yet started. Every handler runs on the
// queue the listener was started on; the methods are called there too.
class Listener {
 public:
  using StateHandler = std::function<void(ListenerState, const std::optional<NetError>&)>;
  using ConnectionHandler = std::function<void(ConnectionRef)>;
  using RegistrationHandler = std::function<void(ServiceRegistration)>;

  virtual ~Listener() = default;

  virtual void setStateHandler(StateHandler handler) = 0;
  virtual void setNewConnectionHandler(ConnectionHandler handler) = 0;
  // Advertises the service while the listener is ready; setting none withdraws it, setting it
  // again registers the name anew.
  virtual void setService(std::optional<ServiceDescription> service) = 0;
  virtual void setServiceRegistrationHandler(RegistrationHandler handler) = 0;

  virtual void start(SerialQueueRef queue) = 0;
  // Closes the socket; the state handler then reports cancelled.
  virtual void cancel() = 0;

  // The bound port once the listener is ready.
  virtual std::optional<std::uint16_t> port() const = 0;
};

using ListenerRef = std::shared_ptr<Listener>;

// Makes listeners; tests put in their own to drive a listener's life by hand.
class ListenerFactory {
 public:
  virtual ~ListenerFactory() = default;
  // Listens on `port` (none: any free port) on every address, IPv6 and IPv4. Gives nothing when
  // the listener cannot even be made.
  virtual ListenerRef makeListener(const TlsPskParameters& parameters,
                                   std::optional<std::uint16_t> port) = 0;
};

}  // namespace orva::net
