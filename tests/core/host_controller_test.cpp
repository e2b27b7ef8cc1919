// The host controller over a real host server on fake listeners, in virtual time: what it
// publishes as phones come and go and the listener reports, the first-run offer, the password, the
// just-paired notice, the QR pairing link, the refresh timer, what the updater hears, and what a
// phone is told of access from outside while it is switched off.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/host_controller.h"
#include "core/stand_in_remote_access.h"
#include "fake_service_browser.h"
#include "fit_desktop.h"
#include "host_server_session_fixture.h"
#include "install/launch_at_login.h"
#include "phone/password_key_cache.h"
#include "platform/base64.h"
#include "remote/fake_websocket_transport.h"
#include "remote/rendezvous_keys.h"
#include "session_phone.h"
#include "support/base64_url.h"
#include "support/log_capture.h"
#include "support/read_only_mount.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using Sound = PhoneSound;
using test::FakeConnection;
using test::pairedPhone;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kValidHostID = "host-1";

// What the controller tells the updater, in order, as plain words.
class FakeUpdater final : public AppUpdating {
 public:
  void start() override { record("start"); }
  void tick() override { record(pairingOpen ? "tick: pairing open" : "tick: pairing closed"); }
  void phoneKnocked(std::uint16_t version) override {
    record("knocked by version " + std::to_string(version));
  }
  void sessionChanged(bool active) override { record(active ? "session active" : "session ended"); }
  void menuVisibleChanged(bool visible) override { record(visible ? "menu shown" : "menu hidden"); }

  std::vector<std::string> events() const {
    std::lock_guard guard(lock_);
    return events_;
  }
  void forget() {
    std::lock_guard guard(lock_);
    events_.clear();
  }

 private:
  void record(std::string event) {
    std::lock_guard guard(lock_);
    events_.push_back(std::move(event));
  }

  mutable std::mutex lock_;
  std::vector<std::string> events_;
};

// Keeps what the host wrote and whether it was marked as a secret.
class RecordingPasteboard final : public Pasteboard {
 public:
  struct Write {
    std::string text;
    bool concealed = false;
    friend bool operator==(const Write&, const Write&) = default;
  };

  std::int64_t changeCount() override { return static_cast<std::int64_t>(writes.size()); }
  std::vector<std::string> types() override { return {}; }
  std::optional<std::string> plainText() override {
    if (writes.empty()) return std::nullopt;
    return writes.back().text;
  }
  void setPlainText(const std::string& text, bool concealed) override {
    writes.push_back({text, concealed});
  }

  std::vector<Write> writes;  // on the main queue only
};

std::string hexOf(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const auto byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

PairLink::Way localWay(std::vector<std::uint8_t> address, std::uint16_t port) {
  return {.kind = PairLink::WayKind::sameNetwork, .address = std::move(address), .port = port};
}

// The controller as the application builds it, over the server fixture's fake listeners and
// phones: the permissions, the machine's addresses and the keychain are the test's.
class HostControllerTest : public test::ServerSessionTest {
 protected:
  void SetUp() override { settings->set("hostID", kValidHostID); }

  void TearDown() override {
    ServerSessionTest::TearDown();
    controller.reset();
    settle();
  }

  void startController(std::vector<PairedDevice> devices = {}) {
    storedDevices = PairedDeviceStore::Loaded{std::move(devices)};
    makeController();
  }

  void makeController() {
    auto services = controllerServices();
    controller = mainQueue->sync([&] { return HostController::make(std::move(services)); });
    server = controller->server();
    settle();
  }

  HostController::Services controllerServices() {
    settings->set("wanPort", kInternetPort);
    HostController::Services services;
    services.mainQueue = mainQueue;
    services.settings = settings;
    services.clock = clock;
    services.browsers = browsers;
    services.updater = updater;
    services.bus = bus;
    services.pasteboard = pasteboard;
    services.server.listeners = listeners;
    services.server.computerName = [this] { return computerName; };
    services.server.localSubnets = [] { return std::vector<LocalSubnet>{}; };
    services.server.interfaceSubnets = [this](const std::string& interface) {
      return interface == routerInterface ? routerSubnets : std::vector<LocalSubnet>{};
    };
    services.server.saveDevices = [](const std::vector<PairedDevice>&) { return true; };
    services.server.random16 = [] { return std::uint16_t{0x8000}; };
    services.server.derivePasswordKey = phone::cachedPasswordKey;
    services.loadPassword = [this] { return storedPassword; };
    services.savePassword = [this](std::string_view text) {
      std::lock_guard guard(lock);
      savedPasswords.emplace_back(text);
      return passwordSaveSucceeds.load();
    };
    services.loadDevices = [this] { return storedDevices; };
    services.environment = environment();
    if (desktop) services.server.session = desktop->environment();
    services.texts = texts;
    test::StandInRemoteAccess remote;
    remote.mainQueue = mainQueue;
    remote.clock = clock;
    if (rendezvous) {
      remote.rendezvous = rendezvous;
      remote.rendezvousBase = *net::Url::parse("https://rdv.example/");
      remote.stun = StunService{"stun.example", nullptr};
    }
    remote.confirmOpening = [this](std::function<void(bool)> answer) {
      openingQuestions.push_back(std::move(answer));
    };
    remote.subnets = [this](std::string_view interface) {
      return interface == routerInterface ? routerSubnets : std::vector<LocalSubnet>{};
    };
    services.remoteAccess = remote.parts();
    return services;
  }

  virtual HostController::Environment environment() {
    HostController::Environment environment;
    environment.screenRecordingAllowed = [this] {
      ++screenReads;
      return screenAllowed.load();
    };
    environment.accessibilityTrusted = [this] { return accessibilityAllowed.load(); };
    environment.loginItemEnabled = [this] { return loginItem.load(); };
    environment.setLoginItem = [this](bool on) {
      if (loginItemTakesChanges) loginItem = on;
      return loginItemTakesChanges.load();
    };
    environment.offerMove = [this] {
      ++moveOffers;
      return moveQuits.load();
    };
    environment.openPrivacyPane = [this](Permission missing) {
      std::lock_guard guard(lock);
      panes.push_back(missing);
    };
    environment.ipv4Addresses = [this] {
      std::lock_guard guard(lock);
      return addresses;
    };
    environment.ipv4Interfaces = [this] {
      std::lock_guard guard(lock);
      return interfaces;
    };
    environment.primaryInterface = [] { return std::optional<std::string>("eth0"); };
    environment.localHostName = [] { return std::optional<std::string>("studio.local"); };
    return environment;
  }

  // The panel's operations run on the main queue, as the panel's do.
  void showPanel(bool visible) {
    mainQueue->sync([&] { controller->setMenuVisible(visible); });
    settle();
  }
  void typePassword(std::string_view typed) {
    mainQueue->sync([&] { controller->setPassword(typed); });
    settle();
  }
  // The controller as the server's observer: what the server reports, as it reports it.
  HostServer::Observer& reportsTo() { return *controller; }

  // The server reporting a new pairing, as it does once a phone's record is stored.
  void serverReportsPairing(const std::string& name) {
    mainQueue->sync([&] { reportsTo().phonePaired(name, false, false); });
    settle();
  }

  std::shared_ptr<FakeConnection> loggedInLocally(const std::string& deviceID, std::uint8_t keyFill,
                                                  const std::string& name,
                                                  const std::string& host = kHome) {
    auto phone = connectLocally(host);
    say(phone, deviceHello(deviceID, keyFill, name));
    return phone;
  }

  // The phone hears its key once a rebind of the local listener offering it is ready.
  void readyRebindsUntilPaired(const std::shared_ptr<FakeConnection>& phone) {
    for (int rebind = 0; rebind < 4 && pairedTo(phone).empty(); ++rebind) bindLocalListener();
  }

  std::vector<Permission> panesOpened() {
    std::lock_guard guard(lock);
    return panes;
  }
  void setAddresses(std::vector<std::string> texts) {
    std::lock_guard guard(lock);
    addresses = std::move(texts);
  }
  void setInterfaces(std::vector<PairHostWays::Address> list) {
    std::lock_guard guard(lock);
    interfaces = std::move(list);
  }

  std::vector<std::string> qrLinkLines() const {
    std::vector<std::string> lines;
    for (const auto& message : logs.messages(LogCategory::server)) {
      if (message.starts_with("QR link: ")) lines.push_back(message);
    }
    return lines;
  }

  // The record the open QR ticket should carry with these ways.
  PairLink expectedRecord(std::vector<PairLink::Way> ways) {
    const auto& qr = controller->pairing().qr;
    EXPECT_TRUE(qr.has_value()) << "no QR ticket open";
    PairLink link;
    link.ticket = qr ? qr->ticket : Bytes{};
    link.hostID = kValidHostID;
    link.ways = std::move(ways);
    link.name = computerName;
    return link;
  }
  std::string expectedLink(std::vector<PairLink::Way> ways,
                           const std::string& base = HostController::kDefaultPairingPage) {
    return base + "/p#" + test::base64URL(expectedRecord(std::move(ways)).bytes());
  }

  std::shared_ptr<test::FakeServiceBrowserFactory> browsers =
      std::make_shared<test::FakeServiceBrowserFactory>();
  // The path finder's rendezvous server, played by the test; none: no room opens.
  std::shared_ptr<test::FakeWebSocketTransport> rendezvous;
  std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>();
  std::shared_ptr<NotificationBus> bus = NotificationBus::make(mainQueue);
  // The user's answers to the question before remote access opens, in the asked order.
  std::vector<std::function<void(bool)>> openingQuestions;
  std::shared_ptr<RecordingPasteboard> pasteboard = std::make_shared<RecordingPasteboard>();
  HostPasswordStore::LoadResult storedPassword{test::kPassword, std::nullopt};
  PairedDeviceStore::LoadResult storedDevices = PairedDeviceStore::Loaded{};
  std::atomic<bool> passwordSaveSucceeds = true;
  std::vector<std::string> savedPasswords;

  std::atomic<bool> screenAllowed = true;
  std::atomic<bool> accessibilityAllowed = true;
  std::atomic<bool> moveQuits = false;
  std::atomic<bool> loginItem = false;
  std::atomic<bool> loginItemTakesChanges = true;
  std::atomic<int> screenReads = 0;
  std::atomic<int> moveOffers = 0;
  std::vector<Permission> panes;
  std::vector<std::string> addresses{"192.168.1.20"};
  std::vector<PairHostWays::Address> interfaces{{"192.168.1.20", "eth0"}};
  // The table the controller publishes through: none, so the texts stay as written.
  Texts texts;

  HostControllerRef controller;
  // A desktop whose screen phones can fit, for the tests that need one.
  std::unique_ptr<test::FitDesktop> desktop;
};

// --- phones coming and going ---

TEST_F(HostControllerTest, APhoneThatLogsInAndLeavesIsShownAndForgottenWithItsSoundAndFigures) {
  startController({pairedPhone("aa", 1)});
  bindLocalListener();
  ASSERT_EQ(controller->connectedClient(), std::nullopt);

  const auto phone = loggedInLocally("aa", 1, "민수의 폰");
  EXPECT_EQ(controller->connectedClient(), "민수의 폰");
  EXPECT_EQ(controller->connectedDeviceID(), "aa");
  EXPECT_FALSE(controller->connectedFromOutside());
  EXPECT_EQ(controller->sound(), Sound::off);

  // While it streams, the server reports its sound and figures.
  mainQueue->sync([&] {
    reportsTo().soundChanged(Sound::toPhone);
    reportsTo().statsArrived(StatsMessage{59.5f, 8500, 12000, 23.5f, 4.25f, 3}, "1920×1080");
  });
  settle();
  EXPECT_EQ(controller->sound(), Sound::toPhone);
  EXPECT_EQ(controller->stats(),
            (HostController::LiveStats{59.5f, 8.5, 12.0, 23.5f, 4.25f, 3, "1920×1080"}))
      << "kbit/s shown as Mbit/s";

  phone->peerEnds();
  settle();
  EXPECT_EQ(controller->connectedClient(), std::nullopt);
  EXPECT_EQ(controller->connectedDeviceID(), std::nullopt);
  EXPECT_EQ(controller->sound(), Sound::off);
  EXPECT_EQ(controller->stats(), std::nullopt);
  const auto events = updater->events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "session active"), 1);
  EXPECT_EQ(events.back(), "session ended");
}

TEST_F(HostControllerTest, ANewPhoneTakingOverStartsWithItsSoundOff) {
  startController({pairedPhone("aa", 1), pairedPhone("bb", 2)});
  bindLocalListener();
  loggedInLocally("aa", 1, "첫 폰");
  mainQueue->sync([&] { reportsTo().soundChanged(Sound::toPhone); });
  settle();
  ASSERT_EQ(controller->sound(), Sound::toPhone);
  loggedInLocally("bb", 2, "둘째 폰", "192.168.1.51");
  EXPECT_EQ(controller->connectedClient(), "둘째 폰");
  EXPECT_EQ(controller->sound(), Sound::off);
}

TEST_F(HostControllerTest, APhoneOfTheSameNameTakingOverIsToldApartByItsID) {
  startController({pairedPhone("aa", 1), pairedPhone("bb", 2)});
  bindLocalListener();
  loggedInLocally("aa", 1, "iPhone");
  mainQueue->sync([&] { reportsTo().soundChanged(Sound::toPhone); });
  settle();
  loggedInLocally("bb", 2, "iPhone", "192.168.1.51");
  EXPECT_EQ(controller->connectedClient(), "iPhone");
  EXPECT_EQ(controller->connectedDeviceID(), "bb");
  EXPECT_EQ(controller->sound(), Sound::off) << "a new login, whatever its name";
}

// The id a password login is given arrives with a second report about the same login, which
// leaves what the running session has already reported alone.
TEST_F(HostControllerTest, APhonePairedByPasswordIsShownByItsNewIDUntilItLeaves) {
  startController();
  bindLocalListener();
  const auto phone = connectLocally(kHome);
  say(phone, passwordHello("새 폰"));
  EXPECT_EQ(controller->connectedClient(), "새 폰");
  EXPECT_EQ(controller->connectedDeviceID(), std::nullopt) << "known by the password alone";

  mainQueue->sync([&] {
    reportsTo().soundChanged(Sound::toPhone);
    reportsTo().statsArrived(StatsMessage{60, 8000, 8000, 20, 4, 0}, "1920×1080");
  });
  settle();
  readyRebindsUntilPaired(phone);
  const auto grants = pairedTo(phone);
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(controller->connectedDeviceID(), grants.front().deviceID);
  EXPECT_EQ(controller->connectedClient(), "새 폰");
  EXPECT_EQ(controller->sound(), Sound::toPhone);
  EXPECT_TRUE(controller->stats().has_value());
  const auto events = updater->events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "session active"), 1);

  phone->peerEnds();
  settle();
  EXPECT_EQ(controller->connectedClient(), std::nullopt);
  EXPECT_EQ(controller->connectedDeviceID(), std::nullopt);
  EXPECT_EQ(controller->sound(), Sound::off);
}

// --- the local listener's status ---

TEST_F(HostControllerTest, AFailedListenerShowsItsMessageWhileTheLastBoundPortStays) {
  startController();
  EXPECT_EQ(controller->status(), "시작 중…");
  EXPECT_EQ(controller->port(), std::nullopt);

  bindLocalListener();
  EXPECT_EQ(controller->status(), "연결 대기 중");
  EXPECT_EQ(controller->port(), kLocalPort);

  listenerOn(kLocalPort)->report(net::ListenerState::failed);
  settle();
  EXPECT_EQ(controller->status(), "서버를 시작하지 못했습니다. 다시 시도하는 중…");
  EXPECT_EQ(controller->port(), kLocalPort);
}

// The panel tells the normal status texts by comparing them with the same lookups: the first
// status and the listening one come from the table the controller is given, never as written.
TEST_F(HostControllerTest, TheStartingAndListeningTextsComeFromTheTableItIsGiven) {
  texts = Texts::parse("시작 중…\tStarting…\n연결 대기 중\tWaiting for connections\n");
  startController();
  EXPECT_EQ(controller->status(), "Starting…");
  bindLocalListener();
  EXPECT_EQ(controller->status(), "Waiting for connections");
}

TEST_F(HostControllerTest, ABoundListenerHasItsNameRegisteredAgainWhenBrowsingCannotSeeIt) {
  startController();
  ASSERT_NE(browsers->latest(), nullptr) << "the local-network watch browses from the start";
  browsers->latest()->report(mdns::BrowserState::ready);
  bindLocalListener();
  const auto listener = listenerOn(kLocalPort);
  const std::size_t servicesBefore = listener->services().size();

  clock->advance(LocalNetworkWatch::kAdvertiseLook);
  settle();
  EXPECT_EQ(listener->services().size(), servicesBefore + 2) << "withdrawn and added again";
}

// --- the parts it is given ---

// A part of the machine left out stops the controller at its maker, named, rather than the
// controller picking the user's keyring or the machine's routes by itself.
TEST_F(HostControllerTest, RefusesToStartWithoutEveryPartOfTheMachine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* part;
    std::function<void(HostController::Services&)> leaveOut;
  };
  const Case cases[] = {
      {"a store for the password", [](auto& services) { services.loadPassword = nullptr; }},
      {"a store for the password", [](auto& services) { services.savePassword = nullptr; }},
      {"the paired phones", [](auto& services) { services.loadDevices = nullptr; }},
      {"access from outside", [](auto& services) { services.remoteAccess = nullptr; }},
      {"an mDNS browser factory", [](auto& services) { services.browsers = nullptr; }},
      {"the host name", [](auto& services) { services.environment.localHostName = nullptr; }},
      {"the machine's networks",
       [](auto& services) { services.environment.ipv4Addresses = nullptr; }},
      {"remote access needs the machine's route",
       [](auto& services) {
         services.remoteAccess = [given = services.remoteAccess](const HostServerRef& server) {
           auto remote = given(server);
           remote.route = nullptr;
           return remote;
         };
       }},
      {"remote access needs the machine's subnets",
       [](auto& services) {
         services.remoteAccess = [given = services.remoteAccess](const HostServerRef& server) {
           auto remote = given(server);
           remote.subnets = nullptr;
           return remote;
         };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    auto services = controllerServices();
    c.leaveOut(services);
    EXPECT_DEATH(mainQueue->sync([&] { return HostController::make(std::move(services)); }),
                 c.part);
  }
}

// --- the first-run offer ---

struct FirstRunCase {
  const char* name;
  bool screen;
  bool accessibility;
  bool moving;
  std::vector<Permission> panes;
};

void PrintTo(const FirstRunCase& c, std::ostream* out) { *out << c.name; }

class FirstRunOffer : public HostControllerTest,
                      public testing::WithParamInterface<FirstRunCase> {};

TEST_P(FirstRunOffer, ComesHalfASecondAfterStartAndAsksOnlyForWhatIsMissing) {
  screenAllowed = GetParam().screen;
  accessibilityAllowed = GetParam().accessibility;
  moveQuits = GetParam().moving;
  startController();

  clock->advance(499ms);
  settle();
  EXPECT_EQ(moveOffers.load(), 0);
  EXPECT_THAT(panesOpened(), IsEmpty());

  clock->advance(1ms);
  settle();
  EXPECT_EQ(moveOffers.load(), 1) << "the move into place is offered first, always";
  EXPECT_EQ(panesOpened(), GetParam().panes);

  clock->advance(10s);
  settle();
  EXPECT_EQ(moveOffers.load(), 1) << "once per run";
  EXPECT_EQ(panesOpened(), GetParam().panes);
}

INSTANTIATE_TEST_SUITE_P(
    Permissions, FirstRunOffer,
    testing::Values(
        FirstRunCase{"BothGranted", true, true, false, {}},
        FirstRunCase{"ScreenCaptureMissing", false, true, false, {Permission::screenCapture}},
        FirstRunCase{"AccessibilityMissing", true, false, false, {Permission::accessibility}},
        // Screen capture is asked for alone; accessibility waits for the next run.
        FirstRunCase{"BothMissing", false, false, false, {Permission::screenCapture}},
        FirstRunCase{"MovingIntoPlace", false, false, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the access password ---

struct PasswordCase {
  const char* name;
  std::string typed;
  std::optional<std::string> kept;  // none: ignored
};

void PrintTo(const PasswordCase& c, std::ostream* out) { *out << c.name; }

class PasswordTyped : public HostControllerTest,
                      public testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordTyped, IsKeptWithoutTheBlanksAroundItOrIgnoredWhenTooShort) {
  startController();
  typePassword(GetParam().typed);
  if (GetParam().kept) {
    EXPECT_EQ(controller->password(), *GetParam().kept);
    EXPECT_THAT(savedPasswords, ElementsAre(*GetParam().kept));
  } else {
    EXPECT_EQ(controller->password(), test::kPassword);
    EXPECT_THAT(savedPasswords, IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PasswordTyped,
    testing::Values(PasswordCase{"BlanksAndLineBreaks", "  abcd-EFGH\t\r\n", "abcd-EFGH"},
                    PasswordCase{"InnerBlanksStay", " pass word 99 ", "pass word 99"},
                    PasswordCase{"FullWidthAndNoBreakSpaces", "\u3000\u00A0가나다라마바사아\u3000",
                                 "가나다라마바사아"},
                    // Seven symbols once dashes and blanks are set aside.
                    PasswordCase{"SevenSymbols", " ab-cd e-fg ", std::nullopt},
                    PasswordCase{"SevenKoreanSymbols", "가나다라 마바사", std::nullopt},
                    PasswordCase{"OnlySeparators", "---- ----", std::nullopt},
                    PasswordCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostControllerTest, ANewPasswordReachesTheServerAsTypedWithoutTheBlanks) {
  startController();  // no phone paired: the password key is offered
  bindLocalListener();
  typePassword("  새비밀-ABcd-1234 \n");
  bindLocalListener();
  const auto binds = bindsOnPort(kLocalPort);
  ASSERT_FALSE(binds.empty());
  const auto& keys = binds.back().keys;
  const auto password = std::find_if(keys.begin(), keys.end(), [](const auto& key) {
    return key.identity == HostServer::kPasswordIdentity;
  });
  ASSERT_NE(password, keys.end());
  EXPECT_EQ(password->key, phone::cachedPasswordKey("새비밀-ABcd-1234"));
}

struct PasswordSaveCase {
  const char* name;
  bool temporaryAtStart;
  bool saveSucceeds;
  bool temporaryAfter;
};

void PrintTo(const PasswordSaveCase& c, std::ostream* out) { *out << c.name; }

class PasswordSave : public HostControllerTest,
                     public testing::WithParamInterface<PasswordSaveCase> {};

TEST_P(PasswordSave, OnlyASuccessfulSaveEndsATemporaryPassword) {
  if (GetParam().temporaryAtStart) storedPassword.unreadable = -25300;
  passwordSaveSucceeds = GetParam().saveSucceeds;
  startController();
  EXPECT_EQ(controller->passwordTemporary(), GetParam().temporaryAtStart);

  typePassword("KLMN-PQRS");
  EXPECT_EQ(controller->password(), "KLMN-PQRS") << "works for this run either way";
  EXPECT_EQ(controller->passwordTemporary(), GetParam().temporaryAfter);
  EXPECT_EQ(logs.contains(LogCategory::app, LogLevel::error,
                          "the new access password could not be saved to the keychain: it works "
                          "until the app quits"),
            !GetParam().saveSucceeds);
}

INSTANTIATE_TEST_SUITE_P(Keychain, PasswordSave,
                         testing::Values(PasswordSaveCase{"TemporarySaved", true, true, false},
                                         PasswordSaveCase{"TemporaryNotSaved", true, false, true},
                                         PasswordSaveCase{"StoredSaved", false, true, false},
                                         // After a restart the old password would work again.
                                         PasswordSaveCase{"StoredNotSaved", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostControllerTest, ACopiedPasswordIsMarkedAsASecret) {
  startController();
  mainQueue->sync([&] { controller->copyPassword(); });
  settle();
  const auto writes = mainQueue->sync([&] { return pasteboard->writes; });
  EXPECT_THAT(writes, ElementsAre(RecordingPasteboard::Write{test::kPassword, true}));
}

// --- login item and screen fit ---

TEST_F(HostControllerTest, ARefusedLoginItemShowsAProblemUntilTheItemIsFoundEnabled) {
  startController();
  loginItemTakesChanges = false;
  mainQueue->sync([&] { controller->setLaunchAtLogin(true); });
  settle();
  EXPECT_FALSE(controller->launchAtLogin());
  EXPECT_TRUE(controller->loginItemProblem());

  // The user enables it in the system settings; the open panel's next re-read notices.
  loginItem = true;
  showPanel(true);
  EXPECT_TRUE(controller->launchAtLogin());
  EXPECT_FALSE(controller->loginItemProblem());

  loginItemTakesChanges = true;
  mainQueue->sync([&] { controller->setLaunchAtLogin(false); });
  settle();
  EXPECT_FALSE(controller->launchAtLogin());
  EXPECT_FALSE(controller->loginItemProblem()) << "turning it off is never a problem";
}

// The controller with the real autostart entry, in a configuration folder of the test's own.
class LaunchAtLoginThroughTheHost : public HostControllerTest {
 protected:
  static constexpr const char* kLauncher = "/opt/orva-host/orva-host";

  void SetUp() override {
    HostControllerTest::SetUp();
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  }
  void TearDown() override {
    HostControllerTest::TearDown();
    unsetenv("XDG_CONFIG_HOME");
  }
  HostController::Environment environment() override {
    auto environment = HostControllerTest::environment();
    environment.loginItemEnabled = [] { return LaunchAtLogin::enabledFor(kLauncher); };
    environment.setLoginItem = [](bool on) { return LaunchAtLogin::setFor(on, kLauncher); };
    return environment;
  }
  void switchLaunchAtLogin(bool on) {
    mainQueue->sync([&] { controller->setLaunchAtLogin(on); });
    settle();
  }

  test::TempDir config;
};

TEST_F(LaunchAtLoginThroughTheHost, PublishesTheEntryAndAProblemWhileItCannotBeWritten) {
  startController();
  EXPECT_FALSE(controller->launchAtLogin());
  switchLaunchAtLogin(true);
  EXPECT_TRUE(controller->launchAtLogin());
  EXPECT_FALSE(controller->loginItemProblem());
  switchLaunchAtLogin(false);
  EXPECT_FALSE(controller->launchAtLogin());
  EXPECT_FALSE(std::filesystem::exists(LaunchAtLogin::entryFile()));

  // The autostart folder turns read-only for the controller's thread (as root, a mount is what
  // stops a write).
  std::filesystem::create_directories(LaunchAtLogin::folder());
  std::optional<test::ReadOnlyMount> readOnly;
  mainQueue->sync([&] { readOnly.emplace(LaunchAtLogin::folder()); });
  switchLaunchAtLogin(true);
  EXPECT_FALSE(controller->launchAtLogin());
  EXPECT_TRUE(controller->loginItemProblem());
  switchLaunchAtLogin(false);
  EXPECT_FALSE(controller->launchAtLogin());
  EXPECT_FALSE(controller->loginItemProblem()) << "switching off clears it";
  mainQueue->sync([&] { readOnly.reset(); });
}

TEST_F(HostControllerTest, AFittedScreenIsShownWhileTheNotificationCarriesOne) {
  startController();
  bus->post(Notification{"ORVAScreenFitChanged", std::string("display 1"), {}});
  settle();
  EXPECT_TRUE(controller->screenFitted());
  bus->post(Notification{"ORVAScreenFitChanged", {}, {}});
  settle();
  EXPECT_FALSE(controller->screenFitted());
}

TEST_F(HostControllerTest, TakingTheScreenBackTurnsTheFitOffAndThePhoneStreamsUnfitted) {
  desktop = std::make_unique<test::FitDesktop>(clock, mainQueue, bus);
  startController({pairedPhone("aa", 1)});
  bindLocalListener();
  const auto phone = loggedInLocally("aa", 1, "민수의 폰");
  say(phone, FitRequest{.on = true, .width = 393, .height = 852});
  for (int tenth = 0; tenth < 100 && !controller->screenFitted(); ++tenth) {
    clock->advance(100ms);
    settle();
  }
  ASSERT_TRUE(controller->screenFitted());
  const auto fitted = test::messagesOf<FitStatus>(sentTo(phone));
  ASSERT_EQ(fitted.back(),
            (FitStatus{.state = FitStatus::State::on, .width = 2128, .height = 982}));
  const std::size_t welcomes = test::messagesOf<host::Welcome>(sentTo(phone)).size();

  mainQueue->sync([&] { controller->restoreScreen(); });
  settle();
  const auto statuses = test::messagesOf<FitStatus>(sentTo(phone));
  ASSERT_EQ(statuses.size(), fitted.size() + 1);
  EXPECT_EQ(statuses.back(), (FitStatus{.state = FitStatus::State::offByMac}));
  const auto welcomesNow = test::messagesOf<host::Welcome>(sentTo(phone));
  ASSERT_EQ(welcomesNow.size(), welcomes + 1) << "the stream starts again";
  ASSERT_EQ(welcomesNow.back().displays.size(), 1u);
  EXPECT_EQ(welcomesNow.back().displays.front().widthPt, 1512) << "the panel as it was";
  EXPECT_FALSE(controller->screenFitted());
  EXPECT_THAT(desktop->virtualDisplays(), IsEmpty());
}

// --- a phone that has just paired ---

TEST_F(HostControllerTest, APhonePairedByPasswordIsShownAsJustPaired) {
  startController();
  bindLocalListener();
  const Date pairedAt = clock->now();
  const auto phone = connectLocally(kHome);
  say(phone, passwordHello("새 폰"));
  readyRebindsUntilPaired(phone);
  ASSERT_EQ(pairedTo(phone).size(), 1u);
  EXPECT_EQ(controller->justPaired(), (JustPaired{"새 폰", false, pairedAt}));
}

TEST_F(HostControllerTest, JustPairedClearsTenMinutesAfterThePairingWhenThePanelStaysClosed) {
  startController();
  serverReportsPairing("새 폰");
  showPanel(false);  // a panel closed without having shown the phone clears nothing
  clock->advance(599s);
  settle();
  EXPECT_TRUE(controller->justPaired().has_value());
  clock->advance(1s);
  settle();
  EXPECT_EQ(controller->justPaired(), std::nullopt);
}

TEST_F(HostControllerTest, JustPairedClearsWhenThePanelClosesAfterShowingIt) {
  struct Case {
    const char* name;
    bool openBeforePairing;
  };
  for (const Case& c :
       {Case{"opened after the pairing", false}, Case{"open during the pairing", true}}) {
    SCOPED_TRACE(c.name);
    startController();
    if (c.openBeforePairing) showPanel(true);
    serverReportsPairing("새 폰");
    showPanel(true);
    EXPECT_TRUE(controller->justPaired().has_value());
    showPanel(false);
    EXPECT_EQ(controller->justPaired(), std::nullopt);
    controller.reset();
    settle();
  }
}

TEST_F(HostControllerTest, ASecondPairingShowsTheNewPhoneForAFullTenMinutes) {
  startController();
  serverReportsPairing("첫 폰");
  clock->advance(300s);
  settle();
  serverReportsPairing("둘째 폰");
  clock->advance(300s);
  settle();
  ASSERT_TRUE(controller->justPaired().has_value()) << "the first pairing's clear was called off";
  EXPECT_EQ(controller->justPaired()->name, "둘째 폰");
  clock->advance(300s);
  settle();
  EXPECT_EQ(controller->justPaired(), std::nullopt);
}

// --- the QR pairing link ---

TEST_F(HostControllerTest, TheLinkIsThePageAndTheRecordInBase64URLWithoutPadding) {
  // With these name bytes the record's base64 form holds "+", "/" and padding.
  computerName = "???작업실";
  settings->set(HostController::kPairingPageKey, "https://pair.example.com");
  startController();
  bindLocalListener();
  showPanel(true);  // no phone paired yet: opening the panel opens a QR ticket
  ASSERT_TRUE(controller->qr().has_value());

  const std::vector<PairLink::Way> ways{localWay({192, 168, 1, 20}, kLocalPort)};
  const std::string standardForm = Base64::encode(expectedRecord(ways).bytes());
  ASSERT_NE(standardForm.find('+'), std::string::npos) << "the case needs a '+'";
  ASSERT_NE(standardForm.find('/'), std::string::npos) << "the case needs a '/'";
  ASSERT_TRUE(standardForm.ends_with("=")) << "the case needs padding";

  EXPECT_EQ(controller->qr()->link, expectedLink(ways, "https://pair.example.com"));
  const std::string payload = controller->qr()->link.substr(controller->qr()->link.find('#') + 1);
  EXPECT_EQ(payload.find_first_of("+/="), std::string::npos);
  EXPECT_EQ(controller->qr()->until, controller->pairing().qr->until);
  EXPECT_FALSE(controller->qr()->inUse);
}

// The open ticket gets a rendezvous room even with access from outside off; once the room is
// ready the link tells the phone so, and a new ticket's link waits for its own room.
TEST_F(HostControllerTest, TheLinkSaysARoomWaitsOnlyOnceTheTicketsRoomIsReady) {
  rendezvous = std::make_shared<test::FakeWebSocketTransport>(mainQueue);
  startController();
  bindLocalListener();
  showPanel(true);
  ASSERT_TRUE(controller->qr().has_value());
  const std::vector<PairLink::Way> ways{localWay({192, 168, 1, 20}, kLocalPort)};
  const auto withHelper = [&] {
    auto record = expectedRecord(ways);
    record.flags.insert(PairLink::Flag::helper);
    return std::string(HostController::kDefaultPairingPage) + "/p#" +
           test::base64URL(record.bytes());
  };
  EXPECT_EQ(controller->qr()->link, expectedLink(ways)) << "no room yet";

  const auto room = [&] { return RendezvousKeys(controller->pairing().qr->ticket).roomID; };
  ASSERT_EQ(rendezvous->attempts().size(), 1u);
  EXPECT_NE(rendezvous->last().request.url.find(room()), std::string::npos);
  rendezvous->deliver({net::WebSocketEvent::Opened{}});
  settle();
  EXPECT_EQ(controller->qr()->link, withHelper());

  server->renewQR();
  settle();
  ASSERT_TRUE(controller->qr().has_value());
  EXPECT_EQ(controller->qr()->link, expectedLink(ways)) << "the new ticket's room is not ready";
  ASSERT_EQ(rendezvous->attempts().size(), 2u);
  EXPECT_NE(rendezvous->last().request.url.find(room()), std::string::npos);
  rendezvous->deliver({net::WebSocketEvent::Opened{}});
  settle();
  EXPECT_EQ(controller->qr()->link, withHelper());
}

TEST_F(HostControllerTest, TheLinkIsLoggedWithoutTheTicketOrTheLinkItself) {
  startController();
  bindLocalListener();
  showPanel(true);
  ASSERT_TRUE(controller->qr().has_value());
  const std::string link = controller->qr()->link;
  const Bytes& ticket = controller->pairing().qr->ticket;

  const std::string payload = link.substr(link.find('#') + 1);
  for (const auto& record : logs.records()) {
    SCOPED_TRACE(record.message);
    EXPECT_EQ(record.message.find(payload), std::string::npos);
    EXPECT_EQ(record.message.find(hexOf(ticket)), std::string::npos);
    EXPECT_EQ(record.message.find(Base64::encode(ticket)), std::string::npos);
  }
  const auto lines = qrLinkLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines.front().find(PairLink::ticketID(ticket)), std::string::npos);
  EXPECT_EQ(lines.front().find(kValidHostID), std::string::npos);
  EXPECT_EQ(lines.front().find(computerName), std::string::npos);
}

TEST_F(HostControllerTest, TheLinkFollowsThePortAndThePairingState) {
  startController();
  showPanel(true);
  ASSERT_TRUE(controller->qr().has_value());
  EXPECT_EQ(controller->qr()->link, expectedLink({})) << "no local way before the port is known";

  bindLocalListener();
  EXPECT_EQ(controller->qr()->link, expectedLink({localWay({192, 168, 1, 20}, kLocalPort)}));
  EXPECT_EQ(qrLinkLines().size(), 2u);

  const std::string before = controller->qr()->link;
  server->renewQR();
  settle();
  ASSERT_TRUE(controller->qr().has_value());
  EXPECT_NE(controller->qr()->link, before) << "a new ticket";
  EXPECT_EQ(controller->qr()->link, expectedLink({localWay({192, 168, 1, 20}, kLocalPort)}));
  EXPECT_EQ(qrLinkLines().size(), 3u);

  // Re-reading the environment on the panel's timer rebuilds an equal link: no new line.
  clock->advance(9s);
  settle();
  EXPECT_EQ(qrLinkLines().size(), 3u);

  server->closePairing();
  settle();
  EXPECT_EQ(controller->qr(), std::nullopt);
}

TEST_F(HostControllerTest, TheLinkIsRebuiltWhenRemoteAccessChanges) {
  startController({pairedPhone("aa", 1)});
  bindLocalListener();
  server->openPairing();
  settle();
  ASSERT_TRUE(controller->qr().has_value());
  const auto phone = loggedInLocally("aa", 1, "폰");

  // Another interface comes up; nothing re-reads it until remote access reports a change.
  setInterfaces({{"192.168.1.20", "eth0"}, {"10.0.0.5", "wlan0"}});
  say(phone, client::OutsideCheck{OutsideProbe::noAnswer, "", 900});
  ASSERT_TRUE(controller->remote()->phoneCheck().has_value());
  EXPECT_EQ(controller->qr()->link, expectedLink({localWay({192, 168, 1, 20}, kLocalPort),
                                                  localWay({10, 0, 0, 5}, kLocalPort)}));
}

TEST_F(HostControllerTest, RemoteAccessAsksTheHostsQuestionBeforeSwitchingOn) {
  startController({pairedPhone("aa", 1)});
  mainQueue->sync([&] { controller->remote()->setEnabled(true); });
  settle();
  ASSERT_EQ(openingQuestions.size(), 1u);
  EXPECT_FALSE(controller->remote()->isEnabled());
  mainQueue->sync([&] { openingQuestions[0](true); });
  settle();
  EXPECT_TRUE(controller->remote()->isEnabled());
  EXPECT_EQ(settings->boolean("remoteAccessEnabled"), true);
  EXPECT_TRUE(controller->remote()->canEnable());
}

TEST_F(HostControllerTest, APhonesPlaceAnswerReachesRemoteAccess) {
  test::LogCapture log;
  startController({pairedPhone("aa", 1)});
  bindLocalListener();
  const auto phone = loggedInLocally("aa", 1, "폰");
  say(phone, client::RegisterPlace{"0011223344556677", "Home"});
  EXPECT_TRUE(
      log.contains(LogCategory::remote, LogLevel::notice, "place answer ignored: nothing offered"));
}

TEST_F(HostControllerTest, NoLinkWithoutAReadablePhoneStoreOrAValidHostID) {
  struct Case {
    const char* name;
    bool storeUnreadable;
    std::string hostID;
  };
  for (const Case& c : {Case{"unreadable store", true, kValidHostID},
                        Case{"host id with a space", false, "host 1"}}) {
    SCOPED_TRACE(c.name);
    settings->set("hostID", c.hostID);
    if (c.storeUnreadable) {
      storedDevices = PairedDeviceStore::Failed{-25300};
      makeController();
    } else {
      startController();
    }
    bindLocalListener();
    showPanel(true);
    server->renewQR();
    settle();
    EXPECT_EQ(controller->qr(), std::nullopt);
    EXPECT_THAT(qrLinkLines(), IsEmpty());
    controller.reset();
    settle();
  }
}

// --- the refresh timer ---

TEST_F(HostControllerTest, TheEnvironmentIsReReadOnlyWhileThePanelIsOpen) {
  startController();
  EXPECT_FALSE(controller->refreshTimerRunning());
  const int readsAtRest = screenReads.load();
  clock->advance(30s);
  settle();
  EXPECT_EQ(screenReads.load(), readsAtRest);

  showPanel(true);
  EXPECT_TRUE(controller->refreshTimerRunning());
  setAddresses({"192.168.1.20", "10.0.0.5"});
  clock->advance(3s);
  settle();
  EXPECT_THAT(controller->addresses(), ElementsAre("192.168.1.20", "10.0.0.5"));
  EXPECT_EQ(controller->bonjourName(), "studio.local");

  showPanel(false);
  EXPECT_FALSE(controller->refreshTimerRunning());
  setAddresses({});
  clock->advance(30s);
  settle();
  EXPECT_THAT(controller->addresses(), ElementsAre("192.168.1.20", "10.0.0.5"));
}

TEST_F(HostControllerTest, AMissingPermissionIsWatchedWithThePanelClosedUntilGranted) {
  struct Case {
    const char* name;
    std::atomic<bool>* missing;
    bool (HostController::*published)() const;
  };
  for (const Case& c :
       {Case{"screen capture", &screenAllowed, &HostController::hasScreenRecording},
        Case{"accessibility", &accessibilityAllowed, &HostController::hasAccessibility}}) {
    SCOPED_TRACE(c.name);
    *c.missing = false;
    startController();
    clock->advance(30s);
    settle();
    EXPECT_TRUE(controller->refreshTimerRunning());
    EXPECT_FALSE(((*controller).*c.published)());

    *c.missing = true;
    clock->advance(3s);
    settle();
    EXPECT_TRUE(((*controller).*c.published)()) << "noticed within one tick";
    EXPECT_FALSE(controller->refreshTimerRunning());
    controller.reset();
    settle();
  }
}

// --- the updater ---

TEST_F(HostControllerTest, TheUpdaterHearsOfEveryPairingChangeWhetherPairingIsOpen) {
  startController({pairedPhone("aa", 1)});
  EXPECT_THAT(updater->events(), ElementsAre("start", "tick: pairing closed"));

  // The ticks each step causes: one per pairing state the server publishes, the last one telling
  // how things stand.
  auto ticksDuring = [&](const std::function<void()>& step) {
    updater->forget();
    step();
    settle();
    return updater->events();
  };
  using testing::Each;
  using testing::Not;
  // The password window, with a QR ticket.
  EXPECT_THAT(ticksDuring([&] { server->openPairing(); }),
              AllOf(Not(IsEmpty()), Each("tick: pairing open")));
  EXPECT_THAT(ticksDuring([&] { server->closePairing(); }),
              AllOf(Not(IsEmpty()), testing::Contains("tick: pairing closed")));
  EXPECT_EQ(updater->events().back(), "tick: pairing closed");
  // Without a paired phone pairing is always open, which needs no window: nothing to hold off.
  EXPECT_THAT(ticksDuring([&] { server->removeAllDevices(); }),
              AllOf(Not(IsEmpty()), Each("tick: pairing closed")));
  // Opening the panel then opens the first-run QR ticket, which does.
  EXPECT_THAT(ticksDuring([&] { showPanel(true); }),
              ElementsAre("menu shown", "tick: pairing open"));
}

TEST_F(HostControllerTest, TheUpdaterHearsOfThePanelAndOfPhonesSpeakingAnotherVersion) {
  startController({pairedPhone("aa", 1)});
  bindLocalListener();
  showPanel(true);
  showPanel(false);
  const auto phone = connectLocally(kHome);
  HelloMessage hello = deviceHello("aa", 1);
  hello.version = 9;
  say(phone, hello);
  EXPECT_THAT(updater->events(), ElementsAre("start", "tick: pairing closed", "menu shown",
                                             "menu hidden", "knocked by version 9"));
}

TEST_F(HostControllerTest, TheUpdatersQuiesceReachesTheServer) {
  startController({pairedPhone("aa", 1)});
  bindLocalListener();
  auto quiesce = [&] {
    std::optional<bool> answer;
    mainQueue->sync([&] { updater->quiesce([&](bool idle) { answer = idle; }); });
    settle();
    EXPECT_TRUE(answer.has_value()) << "the updater always hears back";
    return answer.value_or(false);
  };

  const auto phone = loggedInLocally("aa", 1, "폰");
  EXPECT_FALSE(quiesce()) << "a phone is logged in";
  phone->peerEnds();
  settle();

  EXPECT_TRUE(quiesce());
  EXPECT_TRUE(wasRefused(connectLocally(kHome))) << "quiet from now on";
  mainQueue->sync([&] { updater->endQuiesce(); });
  settle();
  EXPECT_EQ(connectLocally(kHome)->startCount(), 1);
}

TEST_F(HostControllerTest, AQuiesceAfterTheServerIsGoneIsRefusedAtOnce) {
  startController();
  controller.reset();
  server.reset();
  settle();
  std::optional<bool> answer;
  mainQueue->sync([&] { updater->quiesce([&](bool idle) { answer = idle; }); });
  EXPECT_EQ(answer, false);
}

TEST_F(HostControllerTest, WhatTheUpdaterShowsIsPassedOnAsTheControllersChange) {
  startController();
  int changes = 0;
  mainQueue->sync([&] {
    controller->onChange = [&] { ++changes; };
    updater->onChange();
    updater->onChange();
  });
  EXPECT_EQ(changes, 2) << "every change reaches the panel, none held back";

  // An updater that outlives the controller reaches nothing that is gone.
  controller.reset();
  server.reset();
  settle();
  mainQueue->sync([&] { updater->onChange(); });
  EXPECT_EQ(changes, 2);
}

// --- access from outside, switched off ---

using SwitchedOffOutsideAccess = HostControllerTest;

TEST_F(SwitchedOffOutsideAccess, APairedPhoneHearsOffAndNoPlaces) {
  startController({pairedPhone("aa", 1)});
  bindLocalListener();
  const auto phone = loggedInLocally("aa", 1, "폰");
  OutsideStatus off;
  off.state = OutsideState::off;
  EXPECT_THAT(statusesTo(phone), ElementsAre(off));
  EXPECT_THAT(placesTo(phone), ElementsAre(PlaceList::forget()));
}

TEST_F(SwitchedOffOutsideAccess, APunchOfferIsAnsweredEmptyWithItsTestID) {
  startController({pairedPhone("aa", 1)});
  bindLocalListener();
  const auto phone = loggedInLocally("aa", 1, "폰");
  say(phone, PunchOffer{42, {{"198.51.100.20", 40000}}, MappingKind::unknown});
  const auto messages = sentTo(phone);
  ASSERT_FALSE(messages.empty());
  const auto* answer = std::get_if<PunchAnswer>(&messages.back());
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(*answer, (PunchAnswer{42, {}, MappingKind::unknown}));
}

}  // namespace
}  // namespace orva
