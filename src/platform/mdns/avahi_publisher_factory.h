#pragma once

#include <memory>

#include "platform/mdns/avahi_publisher.h"
#include "platform/mdns/service_publisher.h"

namespace orva::mdns {

class AvahiPublisherFactory final : public ServicePublisherFactory {
 public:
  std::unique_ptr<ServicePublisher> makePublisher(QueueRef queue) override {
    return std::make_unique<AvahiPublisher>(std::move(queue));
  }
};

}  // namespace orva::mdns
