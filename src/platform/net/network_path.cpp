#include "platform/net/network_path.h"

namespace orva::net {

// The names of the cases themselves: the remote-access controller builds its path signature from
// them, so they only have to stay distinct and stable.
std::string_view NetworkPath::text(Status status) {
  switch (status) {
    case Status::satisfied: return "satisfied";
    case Status::unsatisfied: return "unsatisfied";
  }
  return "unsatisfied";
}

std::string_view NetworkPath::text(InterfaceType type) {
  switch (type) {
    case InterfaceType::wifi: return "wifi";
    case InterfaceType::wiredEthernet: return "wiredEthernet";
    case InterfaceType::loopback: return "loopback";
    case InterfaceType::other: return "other";
  }
  return "other";
}

}  // namespace orva::net
