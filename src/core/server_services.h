#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_session.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/listener.h"
#include "platform/text/texts.h"
#include "protocol/paired_device.h"
#include "protocol/qba_security.h"
#include "values/local_subnet.h"

namespace orva {

class Settings;

// What the host server needs of the machine. Tests hand in virtual time, fake listeners and
// stores.
struct ServerServices {
  QueueRef mainQueue;
  std::shared_ptr<Settings> settings;
  std::shared_ptr<net::ListenerFactory> listeners;
  std::shared_ptr<Clock> clock = systemClock();
  // The computer's name as people know it; empty when it cannot be told.
  std::function<std::string()> computerName;
  // The subnets of every interface that is up, for judging local-network peers.
  std::function<std::vector<LocalSubnet>()> localSubnets;
  // The subnets of one interface, for judging whether a phone stands on the router's network.
  std::function<std::vector<LocalSubnet>(const std::string& interface)> interfaceSubnets;
  // Stores the paired-phone list; whether the keychain now holds it. Called on the main queue.
  // Required: the server refuses to start without it rather than pick the user's keychain.
  std::function<bool(const std::vector<PairedDevice>&)> saveDevices;
  // The access password's key: 600,000 rounds of PBKDF2, run on the server's queue once per
  // password. Tests that start many servers hand in one that remembers its answers.
  std::function<Bytes(std::string_view password)> derivePasswordKey = QBASecurity::derivePSK;
  // 16 random bits per call, for choosing the internet port.
  std::function<std::uint16_t()> random16;
  // Whether this computer replaces an outdated app by itself.
  std::function<bool()> macUpdatesItself = [] { return false; };
  // The desktop every session meets (HostSession::desktopEnvironment in the application);
  // the default meets none, so sessions only log in and talk.
  HostSession::Environment session;
  // The table the server's own status texts are looked up in; it outlives the server.
  std::reference_wrapper<const Texts> texts = Texts::shared();

  // Stops the program when a service the server cannot do without is missing.
  void requireComplete() const;
};

}  // namespace orva
