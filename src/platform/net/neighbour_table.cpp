#include "platform/net/neighbour_table.h"

#include "platform/net/netlink_dump.h"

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

using netlink::align4;
using netlink::ByteSpan;
using netlink::structureAt;

// The socket is ours alone, so one fixed number tells our answers from anything else.
constexpr std::uint32_t kSequence = 1;
// The kernel answers at once; the limit only keeps a broken stack from hanging the caller.
constexpr timeval kReceiveLimit{1, 0};
constexpr std::size_t kReceiveBuffer = 32 * 1024;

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
  netlink::Socket socket;
  if (socket.fd() < 0) return std::nullopt;
  setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &kReceiveLimit, sizeof kReceiveLimit);
  ndmsg query{};
  query.ndm_family = AF_INET;
  if (!netlink::requestDump(socket.fd(), RTM_GETNEIGH, query, kSequence)) return std::nullopt;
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
