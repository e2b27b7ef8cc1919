#pragma once

#include <memory>

#include "platform/dispatch/serial_queue.h"
#include "platform/net/host_resolver.h"

namespace orva::net {

// The system's name service (getaddrinfo) on a thread of its own. The thread is made with the
// resolver, so lookups run in the network namespace of the thread that made it. A dotted IPv4
// text is answered without a lookup.
class SystemHostResolver final : public HostResolver {
 public:
  SystemHostResolver();

  void resolveIPv4(std::string host, QueueRef queue, Completion completion) override;

 private:
  const SerialQueueRef worker_;
};

}  // namespace orva::net
