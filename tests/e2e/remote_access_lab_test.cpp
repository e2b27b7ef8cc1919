// Access from outside with the whole program: orva-host runs under `ip netns exec` in a lab of
// network namespaces the test builds and deletes. The computer sits behind a UPnP router (or two
// in a row); an internet carries coturn and the test rendezvous server (over TLS, its authority
// handed to the program through SSL_CERT_FILE); a phone outside sits behind a NAT of its own. The
// program finds the power source and its sleep lock on a test system bus with logind and UPower
// mocks, and keeps its access password and paired phones in a keyring of the test's own. Phones
// come in at the router's mapped port, through their room and a punch door, or pair through the
// QR room after reading the code off the program's window.
#include <gmock/gmock.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "environment/keyring_control.h"
#include "environment/private_session_bus.h"
#include "environment/private_x_server.h"
#include "environment/process_control.h"
#include "environment/x_screenshot.h"
#include "host_bundle.h"
#include "host_lines.h"
#include "mock_desktop_buses.h"
#include "nat/punch_policy.h"
#include "outside_access_lab.h"
#include "panel/zbar_read.h"
#include "phone/pair_link_reader.h"
#include "phone/password_key_cache.h"
#include "phone/test_phone.h"
#include "platform/crypto/secure_random.h"
#include "platform/settings/settings.h"
#include "port_mapper_scripted_router.h"
#include "protocol/host_password_store.h"
#include "protocol/keychain_store.h"
#include "protocol/paired_device_store.h"
#include "remote/remembered_places.h"
#include "remote/rendezvous_guest.h"
#include "remote/rendezvous_keys.h"
#include "remote/rendezvous_message.h"
#include "remote/rendezvous_server.h"
#include "remote/test_authority.h"
#include "router_chain_lab.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using phone::Credentials;
using phone::PairLinkReader;
using phone::TestPhone;
using test::OutsideAccessLab;
using testing::HasSubstr;
using testing::Not;

[[maybe_unused]] testing::Environment* const kOutsideLabKeyring =
    testing::AddGlobalTestEnvironment(new test::PrivateKeyringEnvironment());

constexpr const char* kOutsideLabPassword = "HOST-4343";
// The program's own listener for phones on the local network; the namespace is the test's own.
constexpr std::uint16_t kOutsideLabLocalPort = 47043;
constexpr const char* kOutsideLabPlace = "집";
constexpr const char* kOutsideLabPhoneName = "밖에서 폰";
// A place remembered before the program starts, as an earlier run left it.
constexpr const char* kOutsideLabPlaceID = "6f1c2a4e-43e0-4a1b-9c7d-5e2f8a0b1c43";
constexpr const char* kOutsideLabScriptedUdn = "uuid:5a7e0c43-0000-4000-8000-0000000000a1";
// How long a pass may take in the lab: discovery, the trace, the mapping, the listener.
constexpr auto kOutsideLabPass = 30s;

const test::MockDesktopBuses::Inhibitor kOutsideWaitLock{"idle", "ORVA", "ORVA outside wait",
                                                         "block"};

// The rules of one nft chain in a ruleset listing, or empty.
std::string outsideLabChain(const std::string& ruleset, const std::string& chain) {
  const auto start = ruleset.find("chain " + chain + " {");
  if (start == std::string::npos) return {};
  const auto end = ruleset.find('}', start);
  return ruleset.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class OutsideAccessEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = OutsideAccessLab::unavailable()) GTEST_SKIP() << *why;
    // The keyring's bus, taken before the mocks put buses of their own in the environment.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) keyringBus = address;
    // Tall enough for the whole panel with its pairing code, shown as a window with no tray.
    display = std::make_unique<x11::test::PrivateXServer>(1280, 1024);
    ASSERT_FALSE(display->displayName().empty()) << "the X server did not start";
    // Each host starts with no phone paired, so the password pairs.
    test::KeyringControl::removeItems(std::string(KeychainStore::kService),
                                      std::string(PairedDeviceStore::kAccount));
    ASSERT_TRUE(HostPasswordStore::save(kOutsideLabPassword));
    std::ofstream(home / "authority.pem") << authority.certificatePem();
    // The phone's side of a room trusts the lab's rendezvous server the way the program does.
    ::setenv("SSL_CERT_FILE", (home / "authority.pem").c_str(), 1);
  }

  void TearDown() override {
    if (host > 0) test::stopProcess(host);
    // The daemons before the namespaces they run in.
    rendezvous.reset();
    scripted.clear();
    miniupnpd.clear();
    buses.reset();
    lab.reset();
    ::unsetenv("SSL_CERT_FILE");
  }

  // The lab with `routers` in a row, the rendezvous server in its internet and the test buses.
  void buildLab(int routers) {
    lab.emplace(routers);
    ASSERT_TRUE(lab->ready()) << lab->stunLog();
    const auto issued = authority.issue(OutsideAccessLab::kServicesAddress);
    rendezvous = lab->internet()
                     .inside([&] {
                       return std::make_unique<test::RendezvousServer>(
                           test::RendezvousServer::Tls{issued.certificatePem, issued.keyPem},
                           OutsideAccessLab::kServicesAddress);
                     })
                     .value_or(nullptr);
    ASSERT_NE(rendezvous, nullptr);
    buses.emplace(test::MockDesktopBuses::Services{.logind = true, .screenSaver = false},
                  std::nullopt, test::MockDesktopBuses::UPower{.onBattery = false});
  }

  // miniupnpd as router `index` of the lab.
  void startMiniUPnPd(int index) {
    miniupnpd.push_back(std::make_unique<test::MiniUPnPd>(lab->home(), index));
    ASSERT_TRUE(miniupnpd.back()->listening());
  }

  // A scripted UPnP router as router `index` of the lab, with its WAN address as its own.
  test::ScriptedRouter& startScriptedRouter(int index) {
    scripted.push_back(std::make_unique<test::ScriptedRouter>(
        lab->home().router(index), test::RouterChainLab::lanAddress(index), kOutsideLabScriptedUdn,
        lab->home().wanAddress(index)));
    EXPECT_TRUE(scripted.back()->listening());
    return *scripted.back();
  }

  std::filesystem::path settingsFile() const { return test::hostSettingsFile(home.path()); }

  // Access from outside switched on in an earlier run, with `places` remembered.
  void storeSwitchedOn(const nlohmann::json& places = nlohmann::json::array()) {
    Settings settings(settingsFile());
    ASSERT_TRUE(settings.set("remoteAccessEnabled", true));
    if (!places.empty()) {
      ASSERT_TRUE(settings.set(RememberedPlaces::kPlacesKey, places));
    }
  }

  static nlohmann::json rememberedPlace(const std::string& udn) {
    return nlohmann::json::array(
        {{{"id", kOutsideLabPlaceID}, {"udn", udn}, {"name", kOutsideLabPlace}, {"address", ""}}});
  }

  nlohmann::json storedPlaces() const {
    return Settings(settingsFile()).value(RememberedPlaces::kPlacesKey).value_or(nullptr);
  }

  // orva-host inside the lab's host namespace, with the lab's rendezvous and STUN servers.
  void startHost() {
    ++runs;
    auto environment = test::hostEnvironment(home.path(), display->displayName());
    // The keyring's bus, and the test authority for the rendezvous server; the system bus is the
    // mocks', as this process's environment names it.
    environment["DBUS_SESSION_BUS_ADDRESS"] = keyringBus;
    environment["SSL_CERT_FILE"] = (home / "authority.pem").string();
    host =
        test::startProcess({"ip", "netns", "exec", lab->host().name(), ORVA_HOST_PROGRAM,
                            "-listenPort", std::to_string(kOutsideLabLocalPort), "-rendezvousURL",
                            rendezvous->baseURL(OutsideAccessLab::kServicesAddress), "-stunHost",
                            OutsideAccessLab::kServicesAddress},
                           environment, -1, home / ("host-" + std::to_string(runs) + ".out"));
    ASSERT_GT(host, 0);
    // `ip netns exec` becomes the program: the same process.
    lines.follow(host);
  }

  // Ends the program by SIGTERM; its exit status, or none when it is still running after 15 s.
  std::optional<int> terminateHost() {
    if (host <= 0 || ::kill(host, SIGTERM) != 0) return std::nullopt;
    const auto status = test::exitWithin(host, 15s);
    if (status) host = -1;
    return status;
  }

  // What the program has logged, where it logs: the journal when the machine has one.
  std::string hostLog() { return lines.text(); }
  std::string hostOutput() const {
    std::string output;
    for (int run = 1; run <= runs; ++run) {
      output += test::hostFileText(home / ("host-" + std::to_string(run) + ".out"));
    }
    return output;
  }
  bool hostLogs(const std::string& text, std::chrono::milliseconds patience = kOutsideLabPass) {
    return test::waitUntil([&] { return hostLog().find(text) != std::string::npos; }, patience);
  }

  // A phone connected from `place` to `address`:`port`, tried until the program listens.
  std::unique_ptr<TestPhone> connectFrom(const test::NetworkNamespace& place,
                                         const std::string& address, std::uint16_t port,
                                         const Credentials& credentials) {
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < giveUp) {
      auto phone = std::make_unique<TestPhone>();
      const auto connected =
          place.inside([&] { return phone->connect(port, credentials, address).ok(); });
      if (connected.value_or(false)) return phone;
      std::this_thread::sleep_for(100ms);
    }
    return nullptr;
  }

  // A phone on the home network, at the computer's own address there.
  std::unique_ptr<TestPhone> connectOnTheLan(const Credentials& credentials) {
    return connectFrom(lab->host(), OutsideAccessLab::kHostAddress, kOutsideLabLocalPort,
                       credentials);
  }

  // Pairs a phone with the access password on the home network; its device key.
  std::optional<host::Paired> pairOnTheLan() {
    auto pairing =
        connectOnTheLan(Credentials::passwordKey(phone::cachedPasswordKey(kOutsideLabPassword)));
    if (!pairing) return std::nullopt;
    if (!pairing->sendHello({.deviceName = kOutsideLabPhoneName})) return std::nullopt;
    auto paired = pairing->waitFor<host::Paired>();
    pairing->close();
    return paired;
  }

  // A paired phone logged in; none when it could not.
  std::unique_ptr<TestPhone> logIn(std::unique_ptr<TestPhone> phone) {
    if (!phone || !phone->sendHello({.deviceName = kOutsideLabPhoneName})) return nullptr;
    return phone->waitFor<host::Welcome>().has_value() ? std::move(phone) : nullptr;
  }

  static std::optional<OutsideStatus> heardStatus(
      TestPhone& phone, const std::function<bool(const OutsideStatus&)>& matches) {
    const auto heard = phone.waitFor<host::OutsideStatusMessage>(
        kOutsideLabPass,
        [&](const host::OutsideStatusMessage& message) { return matches(message.status); });
    if (!heard) return std::nullopt;
    return heard->status;
  }
  static std::optional<PlaceList> heardPlaces(
      TestPhone& phone, const std::function<bool(const PlaceList&)>& matches) {
    const auto heard = phone.waitFor<host::Places>(
        kOutsideLabPass, [&](const host::Places& message) { return matches(message.list); });
    if (!heard) return std::nullopt;
    return heard->list;
  }

  // miniupnpd's port maps on router `index`.
  std::string mappedOn(int index) const {
    return outsideLabChain(lab->rules(lab->home().router(index)), "prerouting_miniupnpd");
  }

  // The offer the phone outside posts in its room: its NAT's address and the port its datagrams
  // leave from.
  static RendezvousMessage outsideOffer() {
    RendezvousMessage offer;
    offer.kind = RendezvousKind::offer;
    offer.timestamp =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    offer.nonce = SecureRandom::bytes(RendezvousMessage::kNonceSize);
    offer.mapping = MappingKind::stable;
    offer.flags = RendezvousMessage::kMobileData;
    offer.candidates = {
        {OutsideAccessLab::kPhonePublicAddress, OutsideAccessLab::kPhonePublicUdpPort}};
    return offer;
  }

  // The phone outside asks through a room (its own, by its device key, or the QR room, by the
  // ticket) where to come in; the door's endpoint, or none.
  std::optional<RemoteEndpoint> doorFromTheRoom(const Bytes& roomKey) {
    // The room opens once the program serves the place (or shows the code) for a moment; each
    // try enters it afresh.
    std::optional<RendezvousMessage> answer;
    test::waitUntil(
        [&] {
          auto guest =
              lab->phone()
                  .inside([&] {
                    return std::make_unique<test::RendezvousGuest>(RendezvousKeys(roomKey));
                  })
                  .value_or(nullptr);
          if (!guest || !guest->enter(rendezvous->socketURL(OutsideAccessLab::kServicesAddress))) {
            return false;
          }
          answer = guest->answerTo(guest->postOffer(outsideOffer()));
          return answer.has_value();
        },
        kOutsideLabPass);
    if (!answer || answer->candidates.size() != 1) return std::nullopt;
    return answer->candidates[0];
  }

  // The pairing code on the screen, read as the phone's camera reads it, once it names the QR
  // room (the helper flag); none when no such code showed.
  std::optional<PairLinkReader::Link> helperLinkOnScreen() {
    std::optional<PairLinkReader::Link> found;
    test::waitUntil(
        [&] {
          const auto shot = x11::test::XScreenshot::take(display->displayName());
          const auto png = home / "screen.png";
          if (!shot || !shot->savePng(png)) return false;
          const auto codes = test::zbarRead(png.string());
          if (!codes) return false;
          auto read = PairLinkReader::read(codes->substr(0, codes->find('\n')));
          const auto* link = std::get_if<PairLinkReader::Link>(&read);
          if (link == nullptr || (link->record.flags & PairLinkReader::Record::kHelper) == 0) {
            return false;
          }
          found = *link;
          return true;
        },
        kOutsideLabPass);
    return found;
  }

  // Everything the lab and the program said, for a failure.
  std::string story() {
    return "--- host log ---\n" + hostLog() + "\n--- host output ---\n" + hostOutput();
  }

  test::TempDir home;
  test::HostLines lines{test::hostLogFile(home.path())};
  std::string keyringBus;
  std::unique_ptr<x11::test::PrivateXServer> display;
  test::TestAuthority authority{"ORVA outside lab authority"};
  std::optional<OutsideAccessLab> lab;
  std::unique_ptr<test::RendezvousServer> rendezvous;
  std::vector<std::unique_ptr<test::MiniUPnPd>> miniupnpd;
  std::vector<std::unique_ptr<test::ScriptedRouter>> scripted;
  std::optional<test::MockDesktopBuses> buses;
  pid_t host = -1;
  int runs = 0;
};

// Switched on with no place remembered: the router is another one. The phone on the home network
// names it, the port is mapped, and the phone outside comes in at the router's public address.
TEST_F(OutsideAccessEndToEnd, APhoneNamesTheRouterAtHomeAndComesInFromOutside) {
  buildLab(1);
  startMiniUPnPd(1);
  storeSwitchedOn();
  startHost();

  const auto paired = pairOnTheLan();
  ASSERT_TRUE(paired.has_value()) << story();
  const auto key = Credentials::device(paired->deviceID, paired->deviceKey);
  auto atHome = logIn(connectOnTheLan(key));
  ASSERT_NE(atHome, nullptr) << story();

  const auto other = heardStatus(
      *atHome, [](const OutsideStatus& s) { return s.state == OutsideState::otherNetwork; });
  ASSERT_TRUE(other.has_value()) << story();
  const auto offered = heardPlaces(*atHome, [](const PlaceList& l) { return !l.offer.empty(); });
  ASSERT_TRUE(offered.has_value()) << story();
  EXPECT_EQ(offered->offer, RememberedPlaces::routerKey(test::MiniUPnPd::kUdn));
  EXPECT_TRUE(offered->here.empty());
  EXPECT_TRUE(hostLogs("status: otherRouter")) << story();

  ASSERT_TRUE(atHome->send(client::RegisterPlace{offered->offer, kOutsideLabPlace}));
  const auto ready =
      heardStatus(*atHome, [](const OutsideStatus& s) { return s.state == OutsideState::ready; });
  ASSERT_TRUE(ready.has_value()) << story();
  EXPECT_EQ(ready->place, kOutsideLabPlace);
  const auto named = heardPlaces(*atHome, [](const PlaceList& l) { return !l.here.empty(); });
  ASSERT_TRUE(named.has_value()) << story();
  ASSERT_EQ(named->places.size(), 1u);
  EXPECT_EQ(named->places[0].name, kOutsideLabPlace);
  EXPECT_EQ(named->places[0].address, OutsideAccessLab::kRouterPublicAddress);
  EXPECT_EQ(named->here, named->places[0].id);
  ASSERT_NE(named->port, 0);
  EXPECT_THAT(mappedOn(1), HasSubstr(std::to_string(named->port))) << "miniupnpd maps the port";

  auto outside = logIn(connectFrom(lab->phone(), named->places[0].address, named->port, key));
  ASSERT_NE(outside, nullptr) << "the phone outside did not come in\n" << story();
  const auto heardOutside =
      heardStatus(*outside, [](const OutsideStatus& s) { return s.state == OutsideState::ready; });
  ASSERT_TRUE(heardOutside.has_value());
  EXPECT_EQ(heardOutside->place, kOutsideLabPlace);
  const auto placesOutside =
      heardPlaces(*outside, [](const PlaceList& l) { return !l.places.empty(); });
  ASSERT_TRUE(placesOutside.has_value());
  EXPECT_TRUE(placesOutside->offer.empty());
  EXPECT_EQ(placesOutside->places[0].id, named->places[0].id);

  EXPECT_TRUE(test::eventually([&] {
    const auto locks = buses->logindInhibitors();
    return std::find(locks.begin(), locks.end(), kOutsideWaitLock) != locks.end();
  })) << "the program holds idle sleep off while it waits for a phone";
  outside->close();
  atHome->close();
}

// The router behind another: the port is mapped on both, the outer one pointing at the inner, and
// both maps go when the program is ended.
TEST_F(OutsideAccessEndToEnd, TwoRoutersInARowBothMapThePortUntilTheProgramEnds) {
  buildLab(2);
  auto& inner = startScriptedRouter(1);
  startMiniUPnPd(2);
  storeSwitchedOn(rememberedPlace(kOutsideLabScriptedUdn));
  startHost();
  ASSERT_TRUE(pairOnTheLan().has_value()) << story();

  ASSERT_TRUE(hostLogs("status: active (2 routers in a row)")) << story();
  const auto entries = inner.entries();
  ASSERT_EQ(entries.size(), 1u) << "the inner router maps one port";
  const auto port = entries.begin()->first;
  EXPECT_EQ(entries.begin()->second.client, OutsideAccessLab::kHostAddress);
  const auto outer = mappedOn(2);
  EXPECT_THAT(outer, HasSubstr(std::to_string(port)));
  EXPECT_THAT(outer, HasSubstr(lab->home().wanAddress(1))) << "the outer router leads to the inner";

  ASSERT_EQ(terminateHost(), std::optional<int>(128 + SIGTERM)) << story();
  EXPECT_TRUE(inner.entries().empty()) << "the inner router's map went with the program";
  EXPECT_THAT(mappedOn(2), Not(HasSubstr("dnat"))) << "and so did the outer one's";
}

// A new run finds the remembered place again and maps it with no phone around; each run deletes
// its port maps when it is ended.
TEST_F(OutsideAccessEndToEnd, ARestartMapsTheRememberedPlaceAgainAndSigtermDeletesTheMaps) {
  buildLab(1);
  startMiniUPnPd(1);
  storeSwitchedOn(rememberedPlace(test::MiniUPnPd::kUdn));
  startHost();
  ASSERT_TRUE(pairOnTheLan().has_value()) << story();
  ASSERT_TRUE(test::waitUntil([&] { return mappedOn(1).find("dnat") != std::string::npos; },
                              kOutsideLabPass))
      << "the first run maps a port\n"
      << story();
  ASSERT_EQ(terminateHost(), std::optional<int>(128 + SIGTERM)) << story();
  EXPECT_THAT(mappedOn(1), Not(HasSubstr("dnat"))) << "the port map went with the program";

  startHost();
  ASSERT_TRUE(test::waitUntil([&] { return mappedOn(1).find("dnat") != std::string::npos; },
                              kOutsideLabPass))
      << "the second run maps the place again by itself\n"
      << story();
  const auto places = storedPlaces();
  ASSERT_TRUE(places.is_array());
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0]["id"], kOutsideLabPlaceID);
  EXPECT_EQ(places[0]["address"], OutsideAccessLab::kRouterPublicAddress);
  ASSERT_EQ(terminateHost(), std::optional<int>(128 + SIGTERM)) << story();
  EXPECT_THAT(mappedOn(1), Not(HasSubstr("dnat")));
}

// A remembered place whose router refuses every port map: the path finder serves it. The phone
// outside comes in through its room and a punch door; on battery the program lets sleep come.
TEST_F(OutsideAccessEndToEnd, ARefusingRouterHandsThePlaceToThePathFinder) {
  buildLab(1);
  auto& router = startScriptedRouter(1);
  router.setScript([](const test::ScriptedRouter::Call& call, test::ScriptedRouter&) {
    return call.action == "AddPortMapping" ? std::optional(test::ScriptedRouter::fault(606))
                                           : std::nullopt;
  });
  storeSwitchedOn(rememberedPlace(kOutsideLabScriptedUdn));
  startHost();
  const auto paired = pairOnTheLan();
  ASSERT_TRUE(paired.has_value()) << story();
  ASSERT_TRUE(hostLogs("status: pathFinder (router refused) [606]")) << story();
  EXPECT_TRUE(router.entries().empty());

  const auto door = doorFromTheRoom(paired->deviceKey);
  ASSERT_TRUE(door.has_value()) << "no door from the room\n" << story() << lab->stunLog();
  EXPECT_EQ(door->address, OutsideAccessLab::kRouterPublicAddress);
  TestPhone outside;
  const auto key = Credentials::device(paired->deviceID, paired->deviceKey);
  const auto connected = lab->phone().inside(
      [&] { return outside.connectThroughDoor(door->port, key, {}, door->address).ok(); });
  ASSERT_TRUE(connected.value_or(false)) << "the door did not let the phone in\n" << story();
  const Frame marker(PunchPolicy::sessionMagic.begin(), PunchPolicy::sessionMagic.end());
  ASSERT_TRUE(outside.sendRaw(marker));
  ASSERT_TRUE(outside.sendHello({.deviceName = kOutsideLabPhoneName}));
  ASSERT_TRUE(outside.waitFor<host::Welcome>().has_value()) << story();

  const auto served = heardStatus(outside, [](const OutsideStatus& s) {
    return s.state == OutsideState::pathFinder && s.keptAwake;
  });
  ASSERT_TRUE(served.has_value()) << story();
  EXPECT_EQ(served->routerCode, 606);
  EXPECT_EQ(served->place, kOutsideLabPlace);
  EXPECT_FALSE(served->onBattery);
  EXPECT_TRUE(test::eventually([&] {
    const auto locks = buses->logindInhibitors();
    return std::find(locks.begin(), locks.end(), kOutsideWaitLock) != locks.end();
  }));

  buses->setOnBattery(true);
  const auto onBattery = heardStatus(outside, [](const OutsideStatus& s) { return s.onBattery; });
  ASSERT_TRUE(onBattery.has_value()) << story();
  EXPECT_FALSE(onBattery->keptAwake);
  EXPECT_EQ(onBattery->state, OutsideState::pathFinder);
  EXPECT_TRUE(test::eventually([&] {
    const auto locks = buses->logindInhibitors();
    return std::find(locks.begin(), locks.end(), kOutsideWaitLock) == locks.end();
  })) << "on battery the program lets the computer sleep";
  outside.close();
}

// The first run with access from outside off: a new phone outside scans the code on the screen,
// finds the program through the QR room and its door and pairs there. That switches access from
// outside on without asking, and the router found next is allowed as the place to serve.
TEST_F(OutsideAccessEndToEnd, ANewPhoneOutsidePairsThroughTheQRRoomAndSwitchesAccessOn) {
  buildLab(1);
  startMiniUPnPd(1);
  startHost();
  const auto link = helperLinkOnScreen();
  ASSERT_TRUE(link.has_value()) << "no pairing code naming the QR room\n" << story();

  const auto door = doorFromTheRoom(link->record.ticket);
  ASSERT_TRUE(door.has_value()) << "no door from the QR room\n" << story() << lab->stunLog();
  EXPECT_EQ(door->address, OutsideAccessLab::kRouterPublicAddress);
  TestPhone pairing;
  const auto connected = lab->phone().inside([&] {
    return pairing
        .connectThroughDoor(door->port, Credentials::ticket(link->record.ticket), {}, door->address)
        .ok();
  });
  ASSERT_TRUE(connected.value_or(false)) << "the door did not let the phone in\n" << story();
  const Frame marker(PunchPolicy::sessionMagic.begin(), PunchPolicy::sessionMagic.end());
  ASSERT_TRUE(pairing.sendRaw(marker));
  ASSERT_TRUE(pairing.sendHello({.deviceName = kOutsideLabPhoneName}));
  ASSERT_TRUE(pairing.waitFor<host::Paired>().has_value()) << "the ticket did not pair\n"
                                                           << story();
  pairing.close();

  EXPECT_TRUE(hostLogs("turned on: a phone paired from outside")) << story();
  EXPECT_EQ(Settings(settingsFile()).boolean("remoteAccessEnabled"), std::optional(true));
  EXPECT_TRUE(hostLogs("status: active")) << story();
  EXPECT_THAT(mappedOn(1), HasSubstr("dnat")) << "the router found next maps the port";
  const auto places = storedPlaces();
  ASSERT_TRUE(places.is_array());
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0]["udn"], test::MiniUPnPd::kUdn);
}

}  // namespace
}  // namespace orva
