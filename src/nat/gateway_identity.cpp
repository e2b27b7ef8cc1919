#include "nat/gateway_identity.h"

#include <chrono>

#include "nat/arp_text.h"
#include "platform/net/ip_address_text.h"
#include "platform/net/neighbour_table.h"
#include "platform/process/tool_run.h"
#include "protocol/unicode_text.h"

namespace orva {
namespace {

constexpr std::chrono::milliseconds kToolLimit{2000};

// Only a plain dotted address reaches the kernel or the tool's command line.
std::optional<std::array<std::uint8_t, 4>> addressOf(const std::string& gateway) {
  if (gateway.find('\0') != std::string::npos) return std::nullopt;
  return net::IpAddressText::parseIPv4(gateway);
}

}  // namespace

std::string_view GatewayIdentity::rawValue(Source source) {
  return source == Source::table ? "ARP table" : "arp";
}

std::optional<GatewayIdentity::Source> GatewayIdentity::sourceFrom(std::string_view rawValue) {
  if (rawValue == "ARP table") return Source::table;
  if (rawValue == "arp") return Source::tool;
  return std::nullopt;
}

std::optional<std::array<std::uint8_t, 6>> GatewayIdentity::fromTable(
    const std::string& gateway, const std::string& interface) {
  const auto address = addressOf(gateway);
  if (!address) return std::nullopt;
  return net::NeighbourTable::hardwareAddressOf(*address, interface);
}

std::optional<std::string> GatewayIdentity::fromTool(const std::string& gateway,
                                                     const std::string& interface) {
  if (!addressOf(gateway)) return std::nullopt;
  // "-a" prints the one-line form read here; "-n" alone prints a table.
  const auto output = runTool("/usr/sbin/arp", {"-a", "-n", gateway}, kToolLimit);
  if (!output) return std::nullopt;
  return ARPText::hardwareAddress(UnicodeText::decodeLenient(viewOf(*output)), interface);
}

}  // namespace orva
