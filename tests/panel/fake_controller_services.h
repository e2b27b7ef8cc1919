/*
 * Fills a `HostController::Services` with what a controller test needs. The queue, settings, clock
 * and listener factory come from the caller, who can keep shared pointers to the last three and
 * steer the controller through them; the other services are made here, mostly as lambdas that
 * capture nothing and return constants. Nothing saved through them is kept, so a later load gives
 * the starting values again.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/host_controller.h"
#include "core/stand_in_remote_access.h"
#include "fake_listener.h"
#include "fake_service_browser.h"
#include "platform/settings/settings.h"
#include "support/manual_clock.h"

namespace orva::test {

// The host controller's services as the application gives them, over fake listeners and in
// virtual time: one paired-phone store with no phone, the password "ABCD-EFGH" and one network
// card (eth0, 192.168.1.20) on a computer called "작업실 컴퓨터". Every permission is granted.
inline HostController::Services fakeControllerServices(
    QueueRef mainQueue, std::shared_ptr<Settings> settings, std::shared_ptr<ManualClock> clock,
    std::shared_ptr<FakeListenerFactory> listeners, const Texts& texts) {
  HostController::Services services;
  services.mainQueue = std::move(mainQueue);
  services.settings = std::move(settings);
  services.clock = std::move(clock);
  services.browsers = std::make_shared<FakeServiceBrowserFactory>();
  services.texts = texts;
  services.server.listeners = std::move(listeners);
  services.server.computerName = [] { return std::string("작업실 컴퓨터"); };
  services.server.localSubnets = [] { return std::vector<LocalSubnet>{}; };
  services.server.interfaceSubnets = [](const std::string&) { return std::vector<LocalSubnet>{}; };
  // Reports success but stores nothing: `loadDevices` below still returns an empty store
  // afterwards.
  services.server.saveDevices = [](const std::vector<PairedDevice>&) { return true; };
  // The same number at each call, so whatever is drawn from it repeats from run to run.
  services.server.random16 = [] { return std::uint16_t{0x8000}; };
  // The password is ignored, so two different passwords give the same 32-byte key.
  services.server.derivePasswordKey = [](std::string_view) { return Bytes(32, 0x5A); };
  services.loadPassword = [] { return HostPasswordStore::LoadResult{"ABCD-EFGH", std::nullopt}; };
  services.savePassword = [](std::string_view) { return true; };
  services.loadDevices = [] { return PairedDeviceStore::LoadResult{PairedDeviceStore::Loaded{}}; };
  services.environment.ipv4Addresses = [] { return std::vector<std::string>{"192.168.1.20"}; };
  services.environment.ipv4Interfaces = [] {
    return std::vector<PairHostWays::Address>{{"192.168.1.20", "eth0"}};
  };
  services.environment.primaryInterface = [] { return std::optional<std::string>("eth0"); };
  services.environment.localHostName = [] { return std::optional<std::string>("studio.local"); };
  StandInRemoteAccess remote;
  // Taken from `services`, because the parameters `mainQueue` and `clock` were moved from above.
  // Remote access thus shares the controller's queue and its virtual time.
  remote.mainQueue = services.mainQueue;
  remote.clock = services.clock;
  services.remoteAccess = remote.parts();
  return services;
}

}  // namespace orva::test
