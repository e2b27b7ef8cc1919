#include "platform/net/search_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace orva::net {

std::optional<SearchSocket> SearchSocket::open() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  return SearchSocket(fd);
}

SearchSocket::SearchSocket(SearchSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

SearchSocket::~SearchSocket() {
  if (fd_ >= 0) close(fd_);
}

void SearchSocket::bindToInterface(const std::string& interface) {
  (void)setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                   static_cast<socklen_t>(interface.size()));
}

void SearchSocket::setMulticastHops(std::uint8_t hops) {
  (void)setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops);
}

void SearchSocket::setReceiveLimit(std::chrono::milliseconds limit) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(limit.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  (void)setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

SearchSocket::SendResult SearchSocket::send(const std::string& address, std::uint16_t port,
                                            std::string_view bytes) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) return SendResult::failed;
  const auto sent = sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&target), sizeof target);
  if (sent >= 0) return SendResult::sent;
  if (errno == EHOSTUNREACH || errno == EPERM || errno == EACCES) return SendResult::blocked;
  return SendResult::failed;
}

std::optional<SearchSocket::Datagram> SearchSocket::receive(std::size_t capacity) {
  std::vector<char> buffer(capacity);
  sockaddr_in sender{};
  socklen_t senderLength = sizeof sender;
  ssize_t received = -1;
  do {
    received = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender),
                        &senderLength);
  } while (received < 0 && errno == EINTR);
  if (received < 0 || sender.sin_family != AF_INET) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
  return Datagram{text, std::string(buffer.data(), static_cast<std::size_t>(received))};
}

}  // namespace orva::net
