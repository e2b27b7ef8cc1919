#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace orva::net {

// A blocking IPv4 socket for ICMP echo requests sent with a chosen time to live, and for what
// comes back for them: the way to learn which router stands a given number of hops away. Each
// receive waits at most its limit; callers run it on a thread of their own.
class IcmpSocket {
 public:
  enum class Kind {
    // The unprivileged datagram ("ping") socket, open to the groups in net.ipv4.ping_group_range
    // (Debian's default "1 0" admits nobody, root included). The kernel sets the echo's
    // identifier itself, and hands ICMP errors about our echoes over through the socket's error
    // queue, never as datagrams.
    ping,
    // The raw socket, which needs CAP_NET_RAW: every ICMP datagram reaching this computer
    // arrives, IPv4 header first.
    raw,
  };

  // A datagram read from the socket.
  struct Datagram {
    std::string source;  // dotted IPv4 text of the sender
    std::string bytes;
  };

  // An ICMP error that the kernel matched to one of our echoes (ping sockets only).
  struct ErrorReport {
    std::uint8_t type = 0;
    std::uint8_t code = 0;
    std::string reporter;  // dotted IPv4 text of the router that sent the error
    std::string quoted;    // our echo request as the error quoted it, ICMP header first
  };

  using Arrival = std::variant<Datagram, ErrorReport>;

  // The ping socket, else the raw one; nothing when neither may be opened.
  static std::optional<IcmpSocket> open();
  // Exactly this kind; nothing when it may not be opened here.
  static std::optional<IcmpSocket> open(Kind kind);

  IcmpSocket(IcmpSocket&& other) noexcept;
  IcmpSocket& operator=(IcmpSocket&&) = delete;
  IcmpSocket(const IcmpSocket&) = delete;
  IcmpSocket& operator=(const IcmpSocket&) = delete;
  ~IcmpSocket();

  Kind kind() const { return kind_; }

  // Each of these is best effort, as a probe still goes out, less precisely, without it.
  void bindToInterface(const std::string& interface);
  void setTimeToLive(int hops);

  // Sends one ICMP message (an echo request) to a dotted IPv4 address; false when it did not go.
  bool send(const std::string& address, std::string_view message);

  // The next datagram or error report, waiting at most `limit`; nothing once that has passed, or
  // when what arrived could not be read (it is used up all the same). Datagrams are cut to
  // `capacity` bytes.
  std::optional<Arrival> receive(std::chrono::milliseconds limit, std::size_t capacity);

  // Reads one message of the error queue: one control message (its level, type and data, which
  // for IP_RECVERR hold the extended error with the offender's address behind it) and the
  // message's payload. Only errors that came as ICMP from another machine make a report.
  static std::optional<ErrorReport> errorReport(int level, int type,
                                                std::span<const std::uint8_t> data,
                                                std::string_view payload);

 private:
  IcmpSocket(int fd, Kind kind) : fd_(fd), kind_(kind) {}

  std::optional<Arrival> readErrorQueue(std::size_t capacity);
  std::optional<Arrival> readDatagram(std::size_t capacity);

  int fd_;
  Kind kind_;
};

}  // namespace orva::net
