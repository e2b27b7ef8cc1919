#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/url.h"

namespace orva {

// The texts of talking to a home router by UPnP IGD 1.0: SSDP searches, device descriptions and
// SOAP envelopes. Pure: what is written here is sent by the UPnP client, and what it receives is
// read here. Every reader gives nothing for bytes that are not UTF-8 or lack the part asked for.
namespace UPnP {

// The WAN connection service of one router.
struct Gateway {
  net::Url controlURL;      // where SOAP requests for the service are posted
  std::string serviceType;  // exactly as the description gives it
  std::string udn;          // the router's unique device name: its identity

  friend bool operator==(const Gateway&, const Gateway&) = default;
};

using Arguments = std::vector<std::pair<std::string, std::string>>;

// The multicast search for an Internet gateway device, 137 bytes.
extern const std::string searchRequest;
// The same search sent to one address, which is inserted unchecked.
std::string unicastSearchRequest(std::string_view host);

// The LOCATION of a search answer. Reading stops at the first LOCATION line, even when its value
// is no URL.
std::optional<net::Url> location(std::string_view searchResponse);

// The router's WAN connection service in a device description fetched from `base`: an IP
// connection before a PPP one, whatever their versions and wherever they are nested.
std::optional<Gateway> gateway(std::string_view description, const net::Url& base);

// A SOAP 1.1 request body; argument values are escaped, everything else is inserted unchanged.
std::string envelope(std::string_view action, std::string_view serviceType,
                     const Arguments& arguments);

// The text of the first element named exactly `name`, untrimmed and not unescaped.
std::optional<std::string> value(std::string_view name, std::string_view body);

// The UPnP error code of a SOAP fault.
std::optional<std::int64_t> errorCode(std::string_view body);

}  // namespace UPnP
}  // namespace orva
