#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/queue.h"

namespace orva::net {

// Finds the IPv4 address of a host name without holding up the caller's queue.
class HostResolver {
 public:
  // The first IPv4 address as dotted text, or nothing when the name has none or the lookup failed.
  using Completion = std::function<void(std::optional<std::string> address)>;

  virtual ~HostResolver() = default;

  // The completion runs on `queue`, never inside the call.
  virtual void resolveIPv4(std::string host, QueueRef queue, Completion completion) = 0;
};

using HostResolverRef = std::shared_ptr<HostResolver>;

}  // namespace orva::net
