#pragma once

namespace orva::test {

// The firewall chains miniupnpd maps ports in, loaded with nft in its namespace before it starts:
// the distribution's own loader is unusable.
inline constexpr const char* kMiniUPnPdChains = R"(table inet filter {
  chain forward { type filter hook forward priority 0; policy accept; jump miniupnpd; }
  chain miniupnpd { }
  chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }
  chain postrouting { type nat hook postrouting priority 100; policy accept; jump postrouting_miniupnpd; }
  chain prerouting_miniupnpd { }
  chain postrouting_miniupnpd { }
}
)";

}  // namespace orva::test
