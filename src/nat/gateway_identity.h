#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orva {

// The hardware address of the default gateway, by which the host recognises the router network
// it is on where no router UDN is known.
struct GatewayIdentity {
  enum class Source { table, tool };

  static std::string_view rawValue(Source source);
  static std::optional<Source> sourceFrom(std::string_view rawValue);

  // From the kernel's neighbour table: the resolved entry of `gateway` (dotted) on `interface`.
  static std::optional<std::array<std::uint8_t, 6>> fromTable(const std::string& gateway,
                                                              const std::string& interface);

  // From the arp tool's output, as the tool prints it. Blocks for as long as the tool runs, at
  // most about 2 s.
  static std::optional<std::string> fromTool(const std::string& gateway,
                                             const std::string& interface);
};

}  // namespace orva
