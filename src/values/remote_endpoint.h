#pragma once

#include <cstdint>
#include <string>

namespace orva {

// An internet endpoint: a public candidate of a punch test, or the router's mapped endpoint.
struct RemoteEndpoint {
  std::string address;  // as text, the way the peer gave it
  std::uint16_t port = 0;

  friend bool operator==(const RemoteEndpoint&, const RemoteEndpoint&) = default;
};

}  // namespace orva
