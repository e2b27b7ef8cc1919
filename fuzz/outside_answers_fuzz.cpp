// What routers, STUN servers and phones send, of any content: every reader gives a value or
// nothing (or, for a SOAP answer, a typed refusal), never a crash or a read past the bytes, and a
// value it gives keeps the reader's promises. The low four bits of the first byte pick the reader
// (modulo their number), the high four are flags some readers use; the rest is the input.
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nat/arp_text.h"
#include "nat/hop_probe.h"
#include "nat/punch_policy.h"
#include "nat/router_chain.h"
#include "nat/stun.h"
#include "nat/upnp.h"
#include "nat/upnp_client.h"
#include "platform/check.h"
#include "platform/net/icmp_socket.h"
#include "platform/net/ip_address_text.h"
#include "values/ipv4_class.h"

namespace {

using namespace orva;

// The input with the reader's choice taken off.
struct Input {
  std::uint8_t flags = 0;
  std::string_view text;
  ByteView bytes;
};

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

bool isAddressText(std::string_view text) {
  return net::IpAddressText::parseIPv4(text) || net::IpAddressText::parseIPv6(text);
}

// A dotted quad exactly as this computer writes one.
bool isPlainDottedQuad(std::string_view text) {
  const auto parsed = net::IpAddressText::parseIPv4(text);
  return parsed && net::IpAddressText::format({parsed->begin(), parsed->end()}) == text;
}

void searchAnswer(const Input& input) {
  const auto location = UPnP::location(input.text);
  if (location) check(!location->host.empty(), "a location names a host");
}

void deviceDescription(const Input& input) {
  static const auto base = *net::Url::parse("http://192.168.1.1:5000/rootDesc.xml");
  const auto gateway = UPnP::gateway(input.text, base);
  if (!gateway) return;
  const auto& type = gateway->serviceType;
  check(type.find(":WANIPConnection:") != std::string::npos ||
            type.find(":WANPPPConnection:") != std::string::npos,
        "a WAN connection service");
  check(!gateway->controlURL.host.empty(), "a control URL with a host");
  constexpr std::string_view blanks = " \t\r\n";
  check(gateway->udn.empty() || (blanks.find(gateway->udn.front()) == std::string_view::npos &&
                                 blanks.find(gateway->udn.back()) == std::string_view::npos),
        "a UDN without surrounding white space");
}

// A value read from an answer stands between its own tags, and holds no closing tag of its own.
void checkValue(std::string_view name, std::string_view body) {
  const auto value = UPnP::value(name, body);
  if (!value) return;
  const std::string opening = "<" + std::string(name) + ">";
  const std::string closing = "</" + std::string(name) + ">";
  check(body.find(opening + *value + closing) != std::string_view::npos, "a value between tags");
  check(value->find(closing) == std::string::npos, "a value cut at its first closing tag");
}

void soapAnswer(const Input& input) {
  constexpr std::array<int, 4> statuses{200, 500, 401, 404};
  const int status = statuses[input.flags % statuses.size()];
  const auto body = input.text;
  for (const auto* name : {"NewExternalIPAddress", "NewInternalClient", "NewInternalPort",
                           "NewPortMappingDescription", "errorCode"}) {
    checkValue(name, body);
  }
  const auto code = UPnP::errorCode(body);
  try {
    check(UPnPClient::answerBody(status, std::string(body)) == body, "an answer's body unchanged");
    check(status == 200, "only a 200 answer is taken");
  } catch (const UPnPError& error) {
    if (error.kind() == UPnPError::Kind::action) {
      check(code == error.code(), "the refusal's code is the answer's");
    } else {
      check(error.kind() == UPnPError::Kind::badAnswer && status != 200 && !code,
            "an unusable answer is one without a code");
    }
  }
  try {
    // Empty: a router not online yet.
    const std::string address = UPnPClient::externalAddressIn(body);
    check(address.empty() || net::IpAddressText::parseIPv4(address).has_value(),
          "an external address is an IPv4 address or none");
  } catch (const UPnPError& error) {
    check(error.kind() == UPnPError::Kind::badAnswer, "a missing address is a bad answer");
  }
  const auto entry = UPnPClient::entryIn(body);
  if (entry.internalPort != 0) {
    check(UPnP::value("NewInternalPort", body).has_value(), "a port only from the answer");
  }
}

void stunAnswer(const Input& input) {
  // Mostly the answer's own id, so the reading gets past the header; with a flag another one.
  STUN::TransactionID id{};
  id.fill(0x5A);
  const bool ownID = (input.flags & 1) == 0 && input.bytes.size() >= STUN::kHeaderSize;
  if (ownID) std::copy_n(input.bytes.begin() + 8, id.size(), id.begin());
  const auto mapped = STUN::mappedAddress(input.bytes, id);
  if (!mapped) return;
  check(isAddressText(mapped->address), "a mapped endpoint is an IP address");
  check(std::equal(id.begin(), id.end(), input.bytes.begin() + 8), "an answer to our request");
}

void icmpDatagram(const Input& input) {
  if (input.bytes.size() < 2) return;
  const auto sequence = static_cast<std::uint16_t>(input.bytes[0] << 8 | input.bytes[1]);
  (void)HopProbe::isTimeExceeded(input.text.substr(2), sequence);
}

// An error the kernel queued for a ping socket: the control message's data, then our echo as
// the router quoted it.
void icmpErrorReport(const Input& input) {
  if (input.bytes.size() < 3) return;
  const auto sequence = static_cast<std::uint16_t>(input.bytes[0] << 8 | input.bytes[1]);
  const std::size_t dataSize = std::min<std::size_t>(input.bytes[2], input.bytes.size() - 3);
  const auto data = input.bytes.subspan(3, dataSize);
  const auto quoted = input.text.substr(3 + dataSize);
  const auto report = net::IcmpSocket::errorReport(IPPROTO_IP, IP_RECVERR, data, quoted);
  if (!report) return;
  check(net::IpAddressText::parseIPv4(report->reporter).has_value(), "a reporter's address");
  (void)HopProbe::isTimeExceeded(*report, sequence);
}

// The interface asked for stands before the first NUL, when there is one.
void arpOutput(const Input& input) {
  std::string_view interface = "eth0";
  std::string_view output = input.text;
  if (const auto nul = output.find('\0'); nul != std::string_view::npos) {
    interface = output.substr(0, nul);
    output.remove_prefix(nul + 1);
  }
  const auto address = ARPText::hardwareAddress(output, interface);
  if (!address) return;
  check(address->find_first_of(" \t\v\f\r\n") == std::string::npos, "an address is one word");
  std::size_t pieces = 0;
  for (const auto piece : split(*address, ':')) pieces += piece.empty() ? 0 : 1;
  check(pieces == 6, "an address of six pieces");
}

// Lines: the WAN address, the traced hop (taken only with a flag), then the addresses in use.
void routerChain(const Input& input) {
  const auto lines = split(input.text, '\n');
  const std::string wan(lines[0]);
  std::optional<std::string> hop;
  if ((input.flags & 1) != 0 && lines.size() > 1) hop = std::string(lines[1]);
  std::vector<std::string> exclude;
  for (std::size_t i = hop ? 2 : 1; i < lines.size(); ++i) exclude.emplace_back(lines[i]);

  const auto candidates = RouterChain::candidates(wan, hop, exclude);
  check(candidates.size() <= 4, "at most the hop and three derived addresses");
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& candidate = candidates[i];
    check(ipv4Class(candidate) == IPv4Class::privateAddress, "a private candidate");
    const auto numbers = ipv4Numbers(candidate);
    check(numbers[0] != 127 && !(numbers[0] == 169 && numbers[1] == 254),
          "never an address on this computer");
    check(candidate != wan, "never the WAN address itself");
    check(std::find(exclude.begin(), exclude.end(), candidate) == exclude.end(),
          "never an address in use");
    check(std::find(candidates.begin() + static_cast<std::ptrdiff_t>(i) + 1, candidates.end(),
                    candidate) == candidates.end(),
          "each candidate once");
    const bool isHop = i == 0 && hop == candidate;
    check(isHop || isPlainDottedQuad(candidate), "a derived candidate is a plain address");
  }
}

// Endpoints as a phone's punch message carries them: a length, the address text, a port.
void punchOffer(const Input& input) {
  std::vector<RemoteEndpoint> offered;
  ByteView rest = input.bytes;
  while (rest.size() >= 3) {
    const std::size_t length = std::min<std::size_t>(rest[0], rest.size() - 3);
    RemoteEndpoint endpoint;
    endpoint.address.assign(reinterpret_cast<const char*>(rest.data()) + 1, length);
    endpoint.port = static_cast<std::uint16_t>(rest[1 + length] << 8 | rest[2 + length]);
    offered.push_back(std::move(endpoint));
    rest = rest.subspan(3 + length);
  }
  const auto usable = PunchPolicy::usable(offered);
  check(usable.size() <= PunchPolicy::kMostCandidates, "at most four endpoints");
  auto from = offered.begin();
  for (std::size_t i = 0; i < usable.size(); ++i) {
    const auto& endpoint = usable[i];
    check(endpoint.port != 0, "an endpoint with a port");
    check(ipv4Class(endpoint.address) == IPv4Class::publicAddress, "a public endpoint");
    check(std::find(usable.begin() + static_cast<std::ptrdiff_t>(i) + 1, usable.end(), endpoint) ==
              usable.end(),
          "each endpoint once");
    from = std::find(from, offered.end(), endpoint);
    check(from != offered.end(), "offered endpoints, in the phone's order");
    ++from;
  }
}

using Reader = void (*)(const Input&);
constexpr std::array<Reader, 9> kReaders{searchAnswer, deviceDescription, soapAnswer,
                                         stunAnswer,   icmpDatagram,      icmpErrorReport,
                                         arpOutput,    routerChain,       punchOffer};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // A buffer of exactly the input's size, so AddressSanitizer sees any read past its end.
  const std::size_t restSize = size - 1;
  const auto copy = std::make_unique<char[]>(restSize);
  std::copy(data + 1, data + size, copy.get());
  const Input input{static_cast<std::uint8_t>(data[0] >> 4), std::string_view(copy.get(), restSize),
                    ByteView(reinterpret_cast<const std::uint8_t*>(copy.get()), restSize)};
  kReaders[(data[0] & 0x0F) % kReaders.size()](input);
  return 0;
}
