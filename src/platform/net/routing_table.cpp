#include "platform/net/routing_table.h"

#include "platform/net/netlink_dump.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <span>

namespace orva::net::RoutingTable {
namespace {

using netlink::align4;
using netlink::ByteSpan;
using netlink::structureAt;

// The socket is ours alone, so one fixed number tells our answers from anything else.
constexpr std::uint32_t kSequence = 1;
// A dump that changed under us is read again, a few times at most.
constexpr int kAttempts = 3;
// The kernel answers at once; the limit only keeps a broken stack from hanging the caller.
constexpr timeval kReceiveLimit{1, 0};
// Large enough for any one datagram of a route dump, which the kernel keeps near a page.
constexpr std::size_t kReceiveBuffer = 32 * 1024;

struct Attribute {
  std::uint16_t type = 0;
  ByteSpan payload;
};

// Stops at the first attribute whose length does not fit: the rest cannot be trusted.
std::vector<Attribute> attributesOf(ByteSpan bytes) {
  std::vector<Attribute> attributes;
  std::size_t offset = 0;
  while (const auto header = structureAt<rtattr>(bytes, offset)) {
    if (header->rta_len < sizeof(rtattr) || header->rta_len > bytes.size() - offset) break;
    attributes.push_back({header->rta_type, bytes.subspan(offset + sizeof(rtattr),
                                                          header->rta_len - sizeof(rtattr))});
    offset += align4(header->rta_len);
  }
  return attributes;
}

std::optional<IPv4> ipv4Of(ByteSpan payload) {
  if (payload.size() != 4) return std::nullopt;
  return IPv4{payload[0], payload[1], payload[2], payload[3]};
}

std::uint32_t u32Of(ByteSpan payload) { return structureAt<std::uint32_t>(payload, 0).value_or(0); }

bool isDown(unsigned flags) { return (flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)) != 0; }

struct Hop {
  std::optional<IPv4> gateway;
  std::uint32_t interfaceIndex = 0;
  bool down = false;
};

std::vector<Hop> hopsOf(ByteSpan multipath) {
  std::vector<Hop> hops;
  std::size_t offset = 0;
  while (const auto header = structureAt<rtnexthop>(multipath, offset)) {
    if (header->rtnh_len < sizeof(rtnexthop) || header->rtnh_len > multipath.size() - offset) break;
    Hop hop;
    hop.interfaceIndex = static_cast<std::uint32_t>(header->rtnh_ifindex);
    hop.down = isDown(header->rtnh_flags);
    const auto inner =
        multipath.subspan(offset + sizeof(rtnexthop), header->rtnh_len - sizeof(rtnexthop));
    for (const auto& attribute : attributesOf(inner)) {
      if (attribute.type == RTA_GATEWAY) hop.gateway = ipv4Of(attribute.payload);
    }
    hops.push_back(hop);
    offset += align4(header->rtnh_len);
  }
  return hops;
}

// The hop traffic takes first: the first live one of several.
Hop chosenHop(const std::vector<Hop>& hops) {
  for (const auto& hop : hops) {
    if (!hop.down) return hop;
  }
  return hops.front();
}

// Names by interface index, looked up once per dump: a table lists the same few interfaces on
// many routes.
class NameCache {
 public:
  const std::string& of(std::uint32_t index) {
    const auto [place, added] = names_.try_emplace(index);
    if (added) place->second = lookUp(index);
    return place->second;
  }

 private:
  static std::string lookUp(std::uint32_t index) {
    char name[IF_NAMESIZE] = {};
    if (index == 0 || if_indextoname(index, name) == nullptr) return {};
    return name;
  }

  std::map<std::uint32_t, std::string> names_;
};

std::optional<Route> routeOf(ByteSpan payload, NameCache& names) {
  const auto message = structureAt<rtmsg>(payload, 0);
  if (!message || message->rtm_family != AF_INET) return std::nullopt;
  Route route;
  std::uint32_t table = message->rtm_table;
  route.unicast = message->rtm_type == RTN_UNICAST;
  route.prefixLength = message->rtm_dst_len;
  Hop single;
  single.down = isDown(message->rtm_flags);
  std::vector<Hop> multipath;
  for (const auto& attribute : attributesOf(payload.subspan(align4(sizeof(rtmsg))))) {
    switch (attribute.type) {
      case RTA_TABLE: table = u32Of(attribute.payload); break;
      case RTA_DST: route.destination = ipv4Of(attribute.payload).value_or(IPv4{}); break;
      case RTA_GATEWAY: single.gateway = ipv4Of(attribute.payload); break;
      case RTA_PREFSRC: route.preferredSource = ipv4Of(attribute.payload); break;
      case RTA_OIF: single.interfaceIndex = u32Of(attribute.payload); break;
      case RTA_PRIORITY: route.metric = u32Of(attribute.payload); break;
      case RTA_MULTIPATH: multipath = hopsOf(attribute.payload); break;
      default: break;
    }
  }
  const Hop hop = multipath.empty() ? single : chosenHop(multipath);
  route.mainTable = table == RT_TABLE_MAIN;
  route.gateway = hop.gateway;
  route.interface = names.of(hop.interfaceIndex);
  route.linkDown = hop.down;
  return route;
}

enum class Progress { more, finished, failed };

// Takes the routes out of one datagram; says whether the dump ended, and how.
Progress collect(ByteSpan datagram, NameCache& names, bool& interrupted,
                 std::vector<Route>& routes) {
  std::size_t offset = 0;
  while (const auto header = structureAt<nlmsghdr>(datagram, offset)) {
    if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > datagram.size() - offset) {
      return Progress::failed;
    }
    const auto payload =
        datagram.subspan(offset + sizeof(nlmsghdr), header->nlmsg_len - sizeof(nlmsghdr));
    offset += align4(header->nlmsg_len);
    if (header->nlmsg_seq != kSequence) continue;
    if ((header->nlmsg_flags & NLM_F_DUMP_INTR) != 0) interrupted = true;
    if (header->nlmsg_type == NLMSG_ERROR) return Progress::failed;
    if (header->nlmsg_type == NLMSG_DONE) {
      // The end carries the dump's own result; a negative one means it broke off.
      const auto result = structureAt<int>(payload, 0).value_or(0);
      return result < 0 ? Progress::failed : Progress::finished;
    }
    if (header->nlmsg_type != RTM_NEWROUTE) continue;
    if (auto route = routeOf(payload, names)) routes.push_back(std::move(*route));
  }
  return Progress::more;
}

// Nothing when the dump failed or changed while it was read.
std::optional<std::vector<Route>> dumpOnce() {
  netlink::Socket socket;
  if (socket.fd() < 0) return std::nullopt;
  setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &kReceiveLimit, sizeof kReceiveLimit);
  rtmsg query{};
  query.rtm_family = AF_INET;
  if (!netlink::requestDump(socket.fd(), RTM_GETROUTE, query, kSequence)) return std::nullopt;

  std::vector<std::uint8_t> buffer(kReceiveBuffer);
  NameCache names;
  std::vector<Route> routes;
  bool interrupted = false;
  for (;;) {
    sockaddr_nl sender{};
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const auto received = recvmsg(socket.fd(), &message, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0 || (message.msg_flags & MSG_TRUNC) != 0) return std::nullopt;
    // Only the kernel speaks for the routing table.
    if (sender.nl_pid != 0) continue;
    const auto datagram = ByteSpan(buffer).first(static_cast<std::size_t>(received));
    switch (collect(datagram, names, interrupted, routes)) {
      case Progress::more: break;
      case Progress::failed: return std::nullopt;
      case Progress::finished:
        if (interrupted) return std::nullopt;
        return routes;
    }
  }
}

}  // namespace

std::vector<Route> readIPv4() {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (auto routes = dumpOnce()) return std::move(*routes);
  }
  return {};
}

}  // namespace orva::net::RoutingTable
