#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/dispatch/queue.h"
#include "platform/mdns/service_publisher.h"
#include "platform/net/listener.h"

namespace orva::mdns {

// Advertises one service through avahi-daemon. A daemon that is not running yet, or that stops
// and comes back, is waited for, and the service is registered again once it runs. When the name
// is taken, the next free one ("Name #2", ...) is registered instead. Reports `added` when the
// daemon has established the name and `removed` when it is no longer advertised.
class AvahiPublisher final : public ServicePublisher {
 public:
  explicit AvahiPublisher(QueueRef queue);
  // Withdraws the service; no report follows.
  ~AvahiPublisher() override;

  AvahiPublisher(const AvahiPublisher&) = delete;
  AvahiPublisher& operator=(const AvahiPublisher&) = delete;

  void setRegistrationHandler(RegistrationHandler handler) override;
  void publish(std::optional<net::ServiceDescription> service, std::uint16_t port) override;

 private:
  class Core;
  std::shared_ptr<Core> core_;
};

}  // namespace orva::mdns
