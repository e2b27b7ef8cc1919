#pragma once

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace orva::net::netlink {

using ByteSpan = std::span<const std::uint8_t>;

constexpr std::size_t align4(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

// Netlink structures are copied out of the byte stream, so nothing depends on its alignment.
template <typename T>
std::optional<T> structureAt(ByteSpan bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// A routing netlink socket of our own, closed with its owner.
class Socket {
 public:
  Socket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

// Asks the kernel for a dump of every object of `type` (RTM_GETROUTE, RTM_GETNEIGH ...); `body`
// is the request's family header. True when the whole request went out.
template <typename Body>
bool requestDump(int fd, std::uint16_t type, const Body& body, std::uint32_t sequence) {
  struct {
    nlmsghdr header;
    Body body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = sequence;
  request.body = body;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  const auto sent = sendto(fd, &request, sizeof request, 0,
                           reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  return sent == static_cast<ssize_t>(sizeof request);
}

}  // namespace orva::net::netlink
