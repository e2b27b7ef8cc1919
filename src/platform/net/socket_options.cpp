#include "platform/net/socket_options.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace orva::net {
namespace {

bool setInt(int socket, int level, int option, int value) {
  return setsockopt(socket, level, option, &value, sizeof value) == 0;
}

// An IPv6 socket carries IPv4 peers too (mapped addresses), whose packets take the IPv4 mark.
bool setServiceClass(int socket, int value) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  if (local.ss_family == AF_INET6) {
    return setInt(socket, IPPROTO_IPV6, IPV6_TCLASS, value) &&
           setInt(socket, IPPROTO_IP, IP_TOS, value);
  }
  return setInt(socket, IPPROTO_IP, IP_TOS, value);
}

}  // namespace

std::optional<NetError> applyConnectionOptions(int socket, const TlsPskParameters& parameters) {
  const bool applied = setInt(socket, IPPROTO_TCP, TCP_NODELAY, parameters.noDelay ? 1 : 0) &&
                       setInt(socket, SOL_SOCKET, SO_KEEPALIVE, 1) &&
                       setInt(socket, IPPROTO_TCP, TCP_KEEPIDLE,
                              static_cast<int>(parameters.keepAliveIdle.count())) &&
                       setInt(socket, IPPROTO_TCP, TCP_KEEPINTVL,
                              static_cast<int>(parameters.keepAliveInterval.count())) &&
                       setInt(socket, IPPROTO_TCP, TCP_KEEPCNT, parameters.keepAliveCount) &&
                       setInt(socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, kNotSentLowWater) &&
                       setServiceClass(socket, kInteractiveVideoTrafficClass);
  if (applied) return std::nullopt;
  return systemError(errno);
}

NetError systemError(int code) {
  NetError error;
  error.kind = NetError::Kind::system;
  error.code = code;
  error.description = std::strerror(code);
  return error;
}

}  // namespace orva::net
