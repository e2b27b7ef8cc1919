#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/queue.h"

namespace orva::net {

// The network this computer can use right now, as the kernel shows it: whether any way out
// exists, which interfaces carry an address, and through which routers the default routes lead.
struct NetworkPath {
  enum class Status {
    satisfied,    // an up interface other than loopback has an address
    unsatisfied,  // none has
  };
  enum class InterfaceType { wifi, wiredEthernet, loopback, other };

  struct Interface {
    std::string name;
    InterfaceType type = InterfaceType::other;
    friend bool operator==(const Interface&, const Interface&) = default;
  };

  Status status = Status::unsatisfied;
  std::vector<Interface> interfaces;  // the up interfaces with an address, by name
  std::vector<std::string> gateways;  // the default routes' routers, as text
  friend bool operator==(const NetworkPath&, const NetworkPath&) = default;

  static std::string_view text(Status status);
  static std::string_view text(InterfaceType type);
};

// Watches the kernel's links, addresses and routes and reports the network path: once right
// after it starts, then once per batch of changes. Reports arrive on the queue given to `start`;
// none arrives once the watch is destroyed.
class NetworkPathWatch {
 public:
  using Report = std::function<void(const NetworkPath& path)>;

  virtual ~NetworkPathWatch() = default;

  static std::unique_ptr<NetworkPathWatch> start(QueueRef deliverOn, Report report);
};

}  // namespace orva::net
