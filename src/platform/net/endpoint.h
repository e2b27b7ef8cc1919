#pragma once

#include <cstdint>
#include <string>

namespace orva::net {

// A host and port as text and number: "192.168.1.20" or "fe80::1%eth0" with its port.
struct Endpoint {
  std::string host;
  std::uint16_t port = 0;

  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

}  // namespace orva::net
