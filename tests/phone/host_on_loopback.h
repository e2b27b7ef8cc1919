#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/host_server.h"
#include "phone/password_key_cache.h"
#include "platform/net/tls_psk_listener.h"
#include "platform/settings/settings.h"

namespace orva::phone {

// The host server's services where test phones reach it over loopback: real TLS listeners,
// loopback counting as the local network (so phones there are at home and may log in), a
// fixed port choice, paired lists that are always saved, and the password key derived once per
// password. The session's services are each test's own.
inline HostServer::Services hostOnLoopback(QueueRef mainQueue, std::shared_ptr<Settings> settings,
                                           std::string computerName) {
  HostServer::Services services;
  services.mainQueue = std::move(mainQueue);
  services.settings = std::move(settings);
  services.listeners = std::make_shared<net::TlsPskListenerFactory>();
  services.computerName = [name = std::move(computerName)] { return name; };
  services.localSubnets = [] { return std::vector<LocalSubnet>{{{127, 0, 0, 1}, {255, 0, 0, 0}}}; };
  services.interfaceSubnets = [](const std::string&) { return std::vector<LocalSubnet>{}; };
  services.random16 = [] { return std::uint16_t{0x8000}; };
  services.saveDevices = [](const std::vector<PairedDevice>&) { return true; };
  services.derivePasswordKey = cachedPasswordKey;
  return services;
}

}  // namespace orva::phone
