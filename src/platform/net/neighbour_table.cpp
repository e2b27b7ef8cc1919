#include "platform/net/neighbour_table.h"

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

namespace orva::net::NeighbourTable {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

// The socket is ours alone, so one fixed number tells our answers from anything else.
constexpr std::uint32_t kSequence = 1;
// The kernel answers at once; the limit only keeps a broken stack from hanging the caller.
constexpr timeval kReceiveLimit{1, 0};
constexpr std::size_t kReceiveBuffer = 32 * 1024;

constexpr std::size_t align4(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

template <typename T>
std::optional<T> structureAt(ByteSpan bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

class NetlinkSocket {
 public:
  NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool requestDump(int fd) {
  struct {
    nlmsghdr header;
    ndmsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETNEIGH;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = kSequence;
  request.body.ndm_family = AF_INET;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  const auto sent = sendto(fd, &request, sizeof request, 0,
                           reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  return sent == static_cast<ssize_t>(sizeof request);
}

struct Wanted {
  std::array<std::uint8_t, 4> address;
  int interfaceIndex;
};

bool resolved(std::uint16_t state) {
  return (state & (NUD_INCOMPLETE | NUD_FAILED)) == 0 && state != NUD_NONE;
}

// The hardware address of one neighbour message when it is the wanted, resolved entry.
std::optional<HardwareAddress> matchOf(ByteSpan payload, const Wanted& wanted) {
  const auto message = structureAt<ndmsg>(payload, 0);
  if (!message || message->ndm_family != AF_INET) return std::nullopt;
  if (message->ndm_ifindex != wanted.interfaceIndex || !resolved(message->ndm_state)) {
    return std::nullopt;
  }
  bool addressMatches = false;
  std::optional<HardwareAddress> hardware;
  std::size_t offset = align4(sizeof(ndmsg));
  while (const auto header = structureAt<rtattr>(payload, offset)) {
    if (header->rta_len < sizeof(rtattr) || header->rta_len > payload.size() - offset) break;
    const auto value = payload.subspan(offset + sizeof(rtattr), header->rta_len - sizeof(rtattr));
    if (header->rta_type == NDA_DST && value.size() == 4) {
      addressMatches = std::equal(value.begin(), value.end(), wanted.address.begin());
    } else if (header->rta_type == NDA_LLADDR && value.size() == 6) {
      hardware.emplace();
      std::copy(value.begin(), value.end(), hardware->begin());
    }
    offset += align4(header->rta_len);
  }
  if (!addressMatches) return std::nullopt;
  return hardware;
}

enum class Progress { more, finished };

Progress collect(ByteSpan datagram, const Wanted& wanted, std::optional<HardwareAddress>& found) {
  std::size_t offset = 0;
  while (const auto header = structureAt<nlmsghdr>(datagram, offset)) {
    if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > datagram.size() - offset) {
      return Progress::finished;
    }
    const auto payload =
        datagram.subspan(offset + sizeof(nlmsghdr), header->nlmsg_len - sizeof(nlmsghdr));
    offset += align4(header->nlmsg_len);
    if (header->nlmsg_seq != kSequence) continue;
    if (header->nlmsg_type == NLMSG_ERROR || header->nlmsg_type == NLMSG_DONE) {
      return Progress::finished;
    }
    if (header->nlmsg_type != RTM_NEWNEIGH || found) continue;
    found = matchOf(payload, wanted);
  }
  return Progress::more;
}

}  // namespace

std::optional<HardwareAddress> hardwareAddressOf(const std::array<std::uint8_t, 4>& address,
                                                 const std::string& interface) {
  const unsigned index = if_nametoindex(interface.c_str());
  if (index == 0) return std::nullopt;
  const Wanted wanted{address, static_cast<int>(index)};
  NetlinkSocket socket;
  if (socket.fd() < 0) return std::nullopt;
  setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &kReceiveLimit, sizeof kReceiveLimit);
  if (!requestDump(socket.fd())) return std::nullopt;
  std::vector<std::uint8_t> buffer(kReceiveBuffer);
  std::optional<HardwareAddress> found;
  // The whole dump is read even after a match, so the socket is left with nothing pending.
  for (;;) {
    sockaddr_nl sender{};
    socklen_t senderLength = sizeof sender;
    const auto received = recvfrom(socket.fd(), buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return std::nullopt;
    if (sender.nl_pid != 0) continue;
    const auto datagram = ByteSpan(buffer).first(static_cast<std::size_t>(received));
    if (collect(datagram, wanted, found) == Progress::finished) return found;
  }
}

}  // namespace orva::net::NeighbourTable
