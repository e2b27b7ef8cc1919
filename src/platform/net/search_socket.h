#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orva::net {

// A blocking IPv4 UDP socket for device searches on one interface (SSDP). Each call waits at
// most the receive limit; callers run it on a thread of its own.
class SearchSocket {
 public:
  enum class SendResult {
    sent,
    blocked,  // the system refuses to reach the network (no route, or a firewall said no)
    failed,
  };

  struct Datagram {
    std::string source;  // dotted IPv4 text of the sender
    std::string bytes;
  };

  // Nothing when no socket could be made.
  static std::optional<SearchSocket> open();
  SearchSocket(SearchSocket&& other) noexcept;
  SearchSocket& operator=(SearchSocket&&) = delete;
  SearchSocket(const SearchSocket&) = delete;
  SearchSocket& operator=(const SearchSocket&) = delete;
  ~SearchSocket();

  // Each of these is best effort: a search still works, less precisely, without it.
  void bindToInterface(const std::string& interface);
  void setMulticastHops(std::uint8_t hops);
  void setReceiveLimit(std::chrono::milliseconds limit);

  SendResult send(const std::string& address, std::uint16_t port, std::string_view bytes);
  // One datagram, cut to `capacity` bytes; nothing after the receive limit or on an error.
  std::optional<Datagram> receive(std::size_t capacity);

 private:
  explicit SearchSocket(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace orva::net
