#include "nat/hop_probe.h"

namespace orva::HopProbe {
namespace {

constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
constexpr std::size_t kIcmpHeaderSize = 8;
constexpr std::size_t kShortestIPv4Header = 20;
constexpr std::string_view kPayload = "orva";

std::uint8_t byteAt(std::string_view bytes, std::size_t index) {
  return static_cast<std::uint8_t>(bytes[index]);
}

std::uint16_t wordAt(std::string_view bytes, std::size_t index) {
  return static_cast<std::uint16_t>(byteAt(bytes, index) << 8 | byteAt(bytes, index + 1));
}

void appendWord(std::string& bytes, std::uint16_t word) {
  bytes.push_back(static_cast<char>(word >> 8));
  bytes.push_back(static_cast<char>(word & 0xFF));
}

// Our echo request as an ICMP error quotes it: its ICMP header, and the sequence we sent.
bool quotesOurEcho(std::string_view icmp, std::uint16_t sequence) {
  return icmp.size() >= kIcmpHeaderSize && byteAt(icmp, 0) == kEchoRequest &&
         wordAt(icmp, 6) == sequence;
}

}  // namespace

std::uint16_t checksum(std::string_view bytes) {
  std::uint32_t sum = 0;
  for (std::size_t index = 0; index + 1 < bytes.size(); index += 2) sum += wordAt(bytes, index);
  if (bytes.size() % 2 == 1)
    sum += static_cast<std::uint32_t>(byteAt(bytes, bytes.size() - 1)) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::string echoRequest(std::uint16_t identifier, std::uint16_t sequence) {
  std::string request;
  request.push_back(static_cast<char>(kEchoRequest));
  request.push_back(0);    // code
  appendWord(request, 0);  // the checksum, filled in last
  appendWord(request, identifier);
  appendWord(request, sequence);
  request += kPayload;
  const auto sum = checksum(request);
  request[2] = static_cast<char>(sum >> 8);
  request[3] = static_cast<char>(sum & 0xFF);
  return request;
}

bool isTimeExceeded(std::string_view datagram, std::uint16_t sequence) {
  if (datagram.empty()) return false;
  std::string_view icmp = datagram;
  if ((byteAt(datagram, 0) & 0xF0) == 0x40) {
    const std::size_t headerSize = (byteAt(datagram, 0) & 0x0F) * 4u;
    if (headerSize < kShortestIPv4Header || headerSize >= datagram.size()) return false;
    icmp.remove_prefix(headerSize);
  }
  if (icmp.size() < kIcmpHeaderSize + 1 || byteAt(icmp, 0) != kTimeExceeded) return false;
  const auto quoted = icmp.substr(kIcmpHeaderSize);
  if ((byteAt(quoted, 0) & 0xF0) != 0x40) return false;
  const std::size_t quotedHeaderSize = (byteAt(quoted, 0) & 0x0F) * 4u;
  if (quoted.size() < quotedHeaderSize + kIcmpHeaderSize) return false;
  return quotesOurEcho(quoted.substr(quotedHeaderSize), sequence);
}

bool isTimeExceeded(const net::IcmpSocket::ErrorReport& report, std::uint16_t sequence) {
  return report.type == kTimeExceeded && quotesOurEcho(report.quoted, sequence);
}

}  // namespace orva::HopProbe
