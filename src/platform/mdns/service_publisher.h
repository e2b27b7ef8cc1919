#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/dispatch/queue.h"
#include "platform/net/listener.h"

namespace orva::mdns {

// Advertises one service for a listener. The name is taken from the description; when another
// host already uses it, the next free name ("Name #2", ...) is taken instead. Handlers run on the
// queue given at creation.
class ServicePublisher {
 public:
  using RegistrationHandler = std::function<void(net::ServiceRegistration)>;

  virtual ~ServicePublisher() = default;
  virtual void setRegistrationHandler(RegistrationHandler handler) = 0;
  // Registers (or registers anew) the service on `port`; none withdraws it.
  virtual void publish(std::optional<net::ServiceDescription> service, std::uint16_t port) = 0;
};

class ServicePublisherFactory {
 public:
  virtual ~ServicePublisherFactory() = default;
  virtual std::unique_ptr<ServicePublisher> makePublisher(QueueRef queue) = 0;
};

}  // namespace orva::mdns
