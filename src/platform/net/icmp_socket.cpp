#include "platform/net/icmp_socket.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace orva::net {
namespace {

std::optional<std::string> icmpPeerText(const sockaddr_in& address) {
  if (address.sin_family != AF_INET) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
  return std::string(text);
}

int openIcmp(IcmpSocket::Kind kind) {
  const int type = kind == IcmpSocket::Kind::ping ? SOCK_DGRAM : SOCK_RAW;
  return socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
}

// Waits for the socket to hold a datagram or an error; false when the limit passed first.
bool waitForIcmp(int fd, std::chrono::milliseconds limit, short& events) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    events = waiting.revents;
    return true;
  }
}

}  // namespace

std::optional<IcmpSocket> IcmpSocket::open() {
  if (auto ping = open(Kind::ping)) return ping;
  return open(Kind::raw);
}

std::optional<IcmpSocket> IcmpSocket::open(Kind kind) {
  const int fd = openIcmp(kind);
  if (fd < 0) return std::nullopt;
  if (kind == Kind::ping) {
    // Without it the kernel keeps the Time Exceeded of a ping socket's echo to itself.
    const int on = 1;
    (void)setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  }
  return IcmpSocket(fd, kind);
}

IcmpSocket::IcmpSocket(IcmpSocket&& other) noexcept : fd_(other.fd_), kind_(other.kind_) {
  other.fd_ = -1;
}

IcmpSocket::~IcmpSocket() {
  if (fd_ >= 0) close(fd_);
}

void IcmpSocket::bindToInterface(const std::string& interface) {
  (void)setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                   static_cast<socklen_t>(interface.size()));
}

void IcmpSocket::setTimeToLive(int hops) {
  (void)setsockopt(fd_, IPPROTO_IP, IP_TTL, &hops, sizeof hops);
}

bool IcmpSocket::send(const std::string& address, std::string_view message) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) return false;
  ssize_t sent = -1;
  do {
    sent = sendto(fd_, message.data(), message.size(), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&target), sizeof target);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(message.size());
}

std::optional<IcmpSocket::Arrival> IcmpSocket::receive(std::chrono::milliseconds limit,
                                                       std::size_t capacity) {
  short events = 0;
  if (!waitForIcmp(fd_, limit, events)) return std::nullopt;
  if (events & POLLERR) return readErrorQueue(capacity);
  if (events & POLLIN) return readDatagram(capacity);
  return std::nullopt;
}

std::optional<IcmpSocket::Arrival> IcmpSocket::readErrorQueue(std::size_t capacity) {
  std::vector<char> payload(capacity);
  alignas(cmsghdr) std::array<char, 512> control{};
  sockaddr_in origin{};
  iovec part{payload.data(), payload.size()};
  msghdr message{};
  message.msg_name = &origin;
  message.msg_namelen = sizeof origin;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  const auto received = recvmsg(fd_, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
  if (received < 0) {
    // The error was pending on the socket rather than queued: reading it clears it.
    int pending = 0;
    socklen_t length = sizeof pending;
    (void)getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &length);
    return std::nullopt;
  }
  const std::string_view quoted(payload.data(), static_cast<std::size_t>(received));
  for (auto* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(CMSG_DATA(header));
    const auto size = header->cmsg_len - CMSG_LEN(0);
    if (auto report = errorReport(header->cmsg_level, header->cmsg_type, {data, size}, quoted)) {
      return Arrival(std::move(*report));
    }
  }
  return std::nullopt;
}

std::optional<IcmpSocket::Arrival> IcmpSocket::readDatagram(std::size_t capacity) {
  std::vector<char> buffer(capacity);
  sockaddr_in sender{};
  socklen_t senderLength = sizeof sender;
  ssize_t received = -1;
  do {
    received = recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return std::nullopt;
  auto source = icmpPeerText(sender);
  if (!source) return std::nullopt;
  return Arrival(
      Datagram{std::move(*source), std::string(buffer.data(), static_cast<std::size_t>(received))});
}

std::optional<IcmpSocket::ErrorReport> IcmpSocket::errorReport(int level, int type,
                                                               std::span<const std::uint8_t> data,
                                                               std::string_view payload) {
  if (level != IPPROTO_IP || type != IP_RECVERR) return std::nullopt;
  // The offender's address follows the extended error (SO_EE_OFFENDER).
  if (data.size() < sizeof(sock_extended_err) + sizeof(sockaddr_in)) return std::nullopt;
  sock_extended_err error{};
  std::memcpy(&error, data.data(), sizeof error);
  if (error.ee_origin != SO_EE_ORIGIN_ICMP) return std::nullopt;
  sockaddr_in offender{};
  std::memcpy(&offender, data.data() + sizeof error, sizeof offender);
  auto reporter = icmpPeerText(offender);
  if (!reporter) return std::nullopt;
  return ErrorReport{error.ee_type, error.ee_code, std::move(*reporter), std::string(payload)};
}

}  // namespace orva::net
