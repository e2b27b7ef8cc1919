// The panel's binding to the running host, over stand-ins for the host controller, its server and
// remote access, and the updater: every field of the snapshot comes from its own source, and every
// action makes exactly its one call.
#include "menu/mac_menu_live.h"

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menu_texts_fixture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using Status = RemoteAccessController::Status;

// Every call any stand-in received, in order, as plain words.
using Calls = std::vector<std::string>;

struct RecordingServer {
  explicit RecordingServer(Calls& calls) : calls(calls) {}
  Calls& calls;
  std::string name = "작업실 Mac";

  const std::string& hostName() const { return name; }
  void openPairing() { calls.push_back("server.openPairing"); }
  void closePairing() { calls.push_back("server.closePairing"); }
  // The argument follows the colon, so a test sees which device was passed on as well as that the
  // call was made.
  void removeDevice(std::string deviceID) { calls.push_back("server.removeDevice:" + deviceID); }
  void removeAllDevices() { calls.push_back("server.removeAllDevices"); }
  void disconnectCurrent() { calls.push_back("server.disconnectCurrent"); }
  void renewQR() { calls.push_back("server.renewQR"); }
};

// Hands out whatever values the test has put into its fields and records the two operations. The
// yes-or-no values live in a map, so a test can switch them one by one in a loop over their names.
struct RecordingRemote {
  explicit RecordingRemote(Calls& calls) : calls(calls) {}
  Calls& calls;
  Status statusValue;
  std::map<std::string, bool> flags;  // isEnabled, canEnable, onBattery
  std::optional<RemoteAccessController::PhoneCheck> phoneCheckValue;
  std::optional<PunchCheck> punchCheckValue;
  PathFinder::State helperValue;

  const Status& status() const { return statusValue; }
  // at() throws for a name that is not in the map, so a flag that was never seeded or is misspelt
  // fails loudly instead of reading as false. FakeHost's constructor does the seeding.
  bool isEnabled() const { return flags.at("isEnabled"); }
  bool canEnable() const { return flags.at("canEnable"); }
  bool onBattery() const { return flags.at("onBattery"); }
  const auto& phoneCheck() const { return phoneCheckValue; }
  const auto& punchCheck() const { return punchCheckValue; }
  const PathFinder::State& helper() const { return helperValue; }
  // Writes the direction into the entry, "remote.setEnabled:on" or "remote.setEnabled:off", so a
  // swapped argument does not go unnoticed.
  void setEnabled(bool on) {
    calls.push_back(std::string("remote.setEnabled:") + (on ? "on" : "off"));
  }
  void allowThisRouter() { calls.push_back("remote.allowThisRouter"); }
};

// The host controller's published values and operations; each flag false unless a test sets it.
struct FakeHost {
  // Seeds every flag with false, because the accessors read with at() and would throw on a missing
  // key. The remote's flags are seeded here too, so a RecordingRemote made on its own has none
  // until someone sets them.
  explicit FakeHost(Calls& calls)
      : calls(calls),
        server_(std::make_shared<RecordingServer>(calls)),
        remote_(std::make_shared<RecordingRemote>(calls)) {
    for (const char* flag : kFlags) flags[flag] = false;
    for (const char* flag : kRemoteFlags) remote_->flags[flag] = false;
  }

  // These names are both the map's keys and the labels flagsShown() gives back, so the spelling
  // must agree in both places. A new flag needs an entry here, an accessor below and a row in
  // flagsShown(); without the row, the test that switches flags one at a time finds an empty list
  // and fails.
  static constexpr const char* kFlags[] = {
      "hasScreenRecording",  "hasAccessibility", "connectedFromOutside", "launchAtLogin",
      "macSpeakerMuted",     "screenFitted",     "passwordTemporary",    "loginItemProblem",
      "localNetworkBlocked", "qrExpired"};
  // Kept apart from kFlags because these are switched in remote_->flags, not in the host's own
  // map.
  static constexpr const char* kRemoteFlags[] = {"isEnabled", "canEnable", "onBattery"};

  Calls& calls;
  std::map<std::string, bool> flags;
  std::string passwordValue;
  std::optional<std::string> client;
  std::optional<std::string> deviceID;
  std::optional<HostController::LiveStats> statsValue;
  PhoneSound soundValue = PhoneSound::off;
  std::string statusValue;
  std::optional<std::uint16_t> portValue;
  std::vector<std::string> addressesValue;
  std::optional<std::string> bonjour;
  PairingState pairingValue;
  std::optional<QRLink> qrValue;
  std::optional<JustPaired> justPairedValue;

  const std::string& password() const { return passwordValue; }
  bool hasScreenRecording() const { return flags.at("hasScreenRecording"); }
  bool hasAccessibility() const { return flags.at("hasAccessibility"); }
  const auto& connectedClient() const { return client; }
  const auto& connectedDeviceID() const { return deviceID; }
  bool connectedFromOutside() const { return flags.at("connectedFromOutside"); }
  const auto& stats() const { return statsValue; }
  PhoneSound sound() const { return soundValue; }
  const std::string& status() const { return statusValue; }
  auto port() const { return portValue; }
  const auto& addresses() const { return addressesValue; }
  const auto& bonjourName() const { return bonjour; }
  const PairingState& pairing() const { return pairingValue; }
  bool launchAtLogin() const { return flags.at("launchAtLogin"); }
  // The key is shorter than the accessor's name: the flag is "macSpeakerMuted" in the map and in
  // flagsShown().
  bool macSpeakerMutedForStreaming() const { return flags.at("macSpeakerMuted"); }
  bool screenFitted() const { return flags.at("screenFitted"); }
  bool passwordTemporary() const { return flags.at("passwordTemporary"); }
  bool loginItemProblem() const { return flags.at("loginItemProblem"); }
  bool localNetworkBlocked() const { return flags.at("localNetworkBlocked"); }
  const auto& qr() const { return qrValue; }
  bool qrExpired() const { return flags.at("qrExpired"); }
  const auto& justPaired() const { return justPairedValue; }
  const std::shared_ptr<RecordingServer>& server() const { return server_; }
  const std::shared_ptr<RecordingRemote>& remote() const { return remote_; }

  // Records the text just as it arrives, spaces included, so a change made to it on the way here
  // shows up in the entry.
  void setPassword(std::string_view typed) {
    calls.push_back("host.setPassword:" + std::string(typed));
  }
  void copyPassword() { calls.push_back("host.copyPassword"); }
  void restoreScreen() { calls.push_back("host.restoreScreen"); }
  void setLaunchAtLogin(bool on) {
    calls.push_back(std::string("host.setLaunchAtLogin:") + (on ? "on" : "off"));
  }

  // Open to the tests, which set the remote's values through host.remote_. The accessors above
  // return these same objects, so a value set here is what the next snapshot reads.
  std::shared_ptr<RecordingServer> server_;
  std::shared_ptr<RecordingRemote> remote_;
};

struct RecordingUpdater {
  Calls& calls;
  void installNow() { calls.push_back("updater.installNow"); }
};

// A machine whose one card holds every address the host reports.
AddressKinds ethernetMachine(const Texts& texts) {
  // Supplies the two answers AddressKinds asks a machine for: which interface has which address,
  // and what shape each interface is. The name enp3s0 ties the two together, and the address is
  // the one the snapshot test lets the host report, which is how that address comes out labelled
  // as Ethernet.
  return AddressKinds(
      AddressKinds::Machine{
          .interfaceAddresses =
              [] {
                net::InterfaceAddresses::Entry entry;
                entry.name = "enp3s0";
                entry.up = true;
                entry.family = net::InterfaceAddresses::Family::ipv4;
                entry.address = {192, 168, 1, 20};
                return std::vector{entry};
              },
          .interfaceShapes =
              [] {
                return net::InterfaceShapes::Map{
                    {"enp3s0",
                     {net::InterfaceShapes::Shape::Kind::single, true, {}, false, false}}};
              },
      },
      texts);
}

class LiveSnapshot : public testing::Test {
 protected:
  // Builds a new state from the host's present values on each call, so a test changes the host and
  // simply calls again. An earlier snapshot is a value of its own.
  MacMenuState snapshot() {
    return MacMenuState::live(host, version, MenuBarIconStyle::filled, addressKinds);
  }

  const Texts& english = test::textsIn(test::Language::english);
  // Declared ahead of the host, which keeps a reference to it; members are destroyed in reverse,
  // so the list also outlasts the host.
  Calls calls;
  FakeHost host{calls};
  MacMenuState::AppVersion version{"1.4 (57)", "자동으로 최신 버전을 유지해요", true, false};
  AddressKinds addressKinds = ethernetMachine(english);
};

TEST_F(LiveSnapshot, EveryValueComesFromItsOwnSource) {
  // A fixed instant instead of the current time, so the times compared below are exactly
  // reproducible.
  const Date at = Date{} + 1'700'000'000s;
  // The texts all differ from one another, so a field filled from the wrong accessor cannot match
  // by accident. The status is not the password, and the phone's name is not the name of the
  // device just paired.
  host.passwordValue = "ABCD-EFGH";
  host.client = "민수의 iPhone";
  host.deviceID = "device-7";
  host.statsValue = HostController::LiveStats{.fps = 59, .mbps = 12.5, .resolution = "1170x2532"};
  host.soundValue = PhoneSound::toPhone;
  host.statusValue = "연결 대기 중";
  host.portValue = 47800;
  host.addressesValue = {"192.168.1.20"};
  host.bonjour = "studio.local";
  host.pairingValue.openUntil = at;
  host.pairingValue.storeProblem = "키체인을 읽지 못했어요";
  // The link's time is 300 seconds after the instant used elsewhere, so it cannot be mistaken for
  // the pairing's or the paired device's time.
  host.qrValue = QRLink{"https://orva.example/p#AQID", at + 300s, true};
  host.justPairedValue = JustPaired{"새 폰", true, at};
  host.remote_->statusValue.value =
      Status::Problem{"공유기가 답하지 않아요", OutsideState::unknown, 7};
  host.remote_->phoneCheckValue =
      RemoteAccessController::PhoneCheck{OutsideProbe::noAnswer, "집", at};
  host.remote_->punchCheckValue = PunchCheck{.reached = true, .milliseconds = 41, .at = at};
  host.remote_->helperValue.rooms = HelperRooms::ready;

  const MacMenuState state = snapshot();
  EXPECT_EQ(state.password, "ABCD-EFGH");
  EXPECT_EQ(state.connectedClient, "민수의 iPhone");
  EXPECT_EQ(state.connectedDeviceID, "device-7");
  EXPECT_EQ(state.stats, host.statsValue);
  EXPECT_EQ(state.sound, MacMenuState::Sound::toPhone);
  EXPECT_EQ(state.status, "연결 대기 중");
  EXPECT_EQ(state.port, 47800);
  // The host reports only the bare address. The label beside it comes from the address kinds,
  // looked up in the English table, so this checks that the two are joined.
  EXPECT_THAT(state.addresses,
              ElementsAre(MacMenuState::Address{"192.168.1.20", english.lookup("이더넷")}));
  EXPECT_EQ(state.bonjourName, "studio.local");
  EXPECT_EQ(state.pairing, host.pairingValue);
  EXPECT_EQ(state.remoteStatus, host.remote_->statusValue);
  EXPECT_EQ(state.remotePhoneCheck, host.remote_->phoneCheckValue);
  EXPECT_EQ(state.remotePunchCheck, host.remote_->punchCheckValue);
  EXPECT_EQ(state.remoteHelper, host.remote_->helperValue);
  EXPECT_EQ(state.detailsOpenOverride, std::nullopt) << "the stored state decides";
  // The computer's name comes from the server, reached through the host, not from the host itself.
  EXPECT_EQ(state.macName, "작업실 Mac");
  // Version and icon style do not come from the host at all; they are arguments of live() and must
  // pass through unchanged.
  EXPECT_EQ(state.appVersion, version);
  EXPECT_EQ(state.menuBarIconStyle, MenuBarIconStyle::filled);
  EXPECT_EQ(state.qr, (MacMenuState::QR{"https://orva.example/p#AQID", at + 300s, true}));
  EXPECT_EQ(state.justPaired, (MacMenuState::JustPaired{"새 폰", true, at}));
}

// The host is left as constructed, with each optional empty, and the snapshot must keep them empty
// instead of putting default values in their place.
TEST_F(LiveSnapshot, NothingPublishedMeansNothingShown) {
  const MacMenuState state = snapshot();
  EXPECT_EQ(state.connectedClient, std::nullopt);
  EXPECT_EQ(state.stats, std::nullopt);
  EXPECT_EQ(state.qr, std::nullopt);
  EXPECT_EQ(state.justPaired, std::nullopt);
  EXPECT_THAT(state.addresses, IsEmpty());
}

// Each yes-or-no of the snapshot, by the source that alone is switched on.
std::vector<std::string> flagsShown(const MacMenuState& state) {
  // Pairs each source flag's name with the snapshot field it should reach. The remote's names
  // differ from the fields: "isEnabled" belongs to remoteEnabled, for instance. Only names whose
  // field is true are returned, so one flag switched on should give a list of exactly that name.
  const std::pair<const char*, bool> shown[] = {
      {"hasScreenRecording", state.hasScreenRecording},
      {"hasAccessibility", state.hasAccessibility},
      {"connectedFromOutside", state.connectedFromOutside},
      {"launchAtLogin", state.launchAtLogin},
      {"macSpeakerMuted", state.macSpeakerMuted},
      {"screenFitted", state.screenFitted},
      {"passwordTemporary", state.passwordTemporary},
      {"loginItemProblem", state.loginItemProblem},
      {"localNetworkBlocked", state.localNetworkBlocked},
      {"qrExpired", state.qrExpired},
      {"isEnabled", state.remoteEnabled},
      {"canEnable", state.remoteCanEnable},
      {"onBattery", state.remoteOnBattery},
  };
  std::vector<std::string> names;
  for (const auto& [name, on] : shown) {
    if (on) names.push_back(name);
  }
  return names;
}

TEST_F(LiveSnapshot, EachYesOrNoFollowsItsOwnSourceAlone) {
  // All must be off to begin with; otherwise a field stuck at true would blur every result below.
  ASSERT_THAT(flagsShown(snapshot()), IsEmpty());
  for (const char* flag : FakeHost::kFlags) {
    // With "launchAtLogin" on, for example, the list must be just "launchAtLogin". If that field
    // read screenFitted() instead, the list would be empty here and hold two names in the round
    // for "screenFitted".
    host.flags[flag] = true;
    EXPECT_THAT(flagsShown(snapshot()), ElementsAre(flag));
    // Switched off again before the next round, since each round expects a single name.
    host.flags[flag] = false;
  }
  for (const char* flag : FakeHost::kRemoteFlags) {
    host.remote_->flags[flag] = true;
    EXPECT_THAT(flagsShown(snapshot()), ElementsAre(flag));
    host.remote_->flags[flag] = false;
  }
}

class LiveActions : public testing::Test {
 protected:
  // The callbacks capture the fixture and read its fields when they are called. A test can
  // therefore change captureAllowed or inputTrusted after bind() and the actions see the new
  // answer.
  LiveActions() {
    desktop.screenCaptureAllowed = [this] { return captureAllowed; };
    desktop.accessibilityTrusted = [this] { return inputTrusted; };
    desktop.openPrivacyPane = [this](Permission missing) {
      calls.push_back(missing == Permission::screenCapture ? "desktop.pane:screenCapture"
                                                           : "desktop.pane:accessibility");
    };
    desktop.openLoginItems = [this] { calls.push_back("desktop.openLoginItems"); };
    desktop.quit = [this] { calls.push_back("desktop.quit"); };
    desktop.openFirewallSettings = [this] { calls.push_back("desktop.openFirewallSettings"); };
    desktop.openURL = [this](const std::string& url) { calls.push_back("desktop.open:" + url); };
    desktop.downloadPage = "https://orva.example/vask";
    // Calls done before it returns, so a test can look at the result as soon as the action comes
    // back, without waiting.
    desktop.copyLog = [this](std::function<void()> done) {
      calls.push_back("desktop.copyLog");
      done();
    };
  }

  // Host and updater go in as shared pointers that the fixture also owns; the last test relies on
  // the fixture being their only lasting owner. The style callback records the stored form of the
  // style, such as "filled".
  MacMenuActions bind() {
    return MacMenuActions::live(host, updater, desktop, [this](MenuBarIconStyle style) {
      calls.push_back(std::string("iconStyle:") + std::string(storedValue(style)));
    });
  }

  // Comes first because host and updater are built with a reference to it, and because it must
  // still be there after a test has released both.
  Calls calls;
  bool captureAllowed = true;
  bool inputTrusted = true;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(calls);
  std::shared_ptr<RecordingUpdater> updater = std::make_shared<RecordingUpdater>(calls);
  MacMenuActions::Desktop desktop;
};

TEST_F(LiveActions, EachSlotMakesExactlyItsCall) {
  MacMenuActions actions = bind();
  bool logCopied = false;
  // One row for each action: the name shown on failure, how to press it, and the single entry
  // expected in the list. Actions without arguments are stored directly; the others are wrapped so
  // that they get a known argument. The password row has spaces inside and at both ends to show
  // that the text is passed on untouched.
  const struct {
    const char* slot;
    std::function<void()> press;
    const char* call;
  } slots[] = {
      {"openPairing", actions.openPairing, "server.openPairing"},
      {"closePairing", actions.closePairing, "server.closePairing"},
      {"removeDevice", [&] { actions.removeDevice("device-7"); }, "server.removeDevice:device-7"},
      {"removeAllDevices", actions.removeAllDevices, "server.removeAllDevices"},
      {"copyPassword", actions.copyPassword, "host.copyPassword"},
      {"setPassword", [&] { actions.setPassword(" abcd efgh "); }, "host.setPassword: abcd efgh "},
      {"disconnectClient", actions.disconnectClient, "server.disconnectCurrent"},
      {"restoreScreen", actions.restoreScreen, "host.restoreScreen"},
      {"setLaunchAtLogin", [&] { actions.setLaunchAtLogin(true); }, "host.setLaunchAtLogin:on"},
      {"openLoginItems", actions.openLoginItems, "desktop.openLoginItems"},
      {"quit", actions.quit, "desktop.quit"},
      {"setRemoteEnabled", [&] { actions.setRemoteEnabled(true); }, "remote.setEnabled:on"},
      {"allowThisRouter", actions.allowThisRouter, "remote.allowThisRouter"},
      {"openLocalNetworkSettings", actions.openLocalNetworkSettings,
       "desktop.openFirewallSettings"},
      {"openDownloadPage", actions.openDownloadPage, "desktop.open:https://orva.example/vask"},
      {"copyLog", [&] { actions.copyLog([&] { logCopied = true; }); }, "desktop.copyLog"},
      {"setMenuBarIconStyle", [&] { actions.setMenuBarIconStyle(MenuBarIconStyle::filled); },
       "iconStyle:filled"},
      {"updateNow", actions.updateNow, "updater.installNow"},
      {"renewQR", actions.renewQR, "server.renewQR"},
  };
  for (const auto& slot : slots) {
    // Cleared for each row, so the match covers the whole effect of one press: a missing call, a
    // wrong one and an extra one all fail.
    calls.clear();
    slot.press();
    EXPECT_THAT(calls, ElementsAre(slot.call)) << slot.slot;
  }
  EXPECT_TRUE(logCopied) << "the panel hears when the log is on the clipboard";
}

TEST_F(LiveActions, ANewPasswordIsOneTheControllerAccepts) {
  MacMenuActions actions = bind();
  std::vector<std::string> passwords;
  for (int round = 0; round < 2; ++round) {
    calls.clear();
    actions.regeneratePassword();
    // Stops the test here if nothing was recorded, because the next lines read calls[0].
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].starts_with("host.setPassword:"));
    passwords.push_back(calls[0].substr(std::string_view("host.setPassword:").size()));
    EXPECT_TRUE(HostController::acceptsPassword(passwords.back())) << passwords.back();
  }
  EXPECT_NE(passwords[0], passwords[1]) << "a fresh one each time";
}

// Asking again is how a permission granted meanwhile is noticed; only one still missing opens
// where it is granted.
TEST_F(LiveActions, APermissionRequestOpensItsPaneOnlyWhileStillMissing) {
  // Each row gives the two permissions as they stand and what each request should record. In the
  // second row screen capture is missing, so that request opens its pane while the accessibility
  // request records nothing.
  const struct {
    bool captureAllowed;
    bool inputTrusted;
    Calls screenRecording;
    Calls accessibility;
  } cases[] = {
      {true, true, {}, {}},
      {false, true, {"desktop.pane:screenCapture"}, {}},
      {true, false, {}, {"desktop.pane:accessibility"}},
  };
  MacMenuActions actions = bind();
  for (const auto& row : cases) {
    // Set after the actions were bound: the same table must ask again at each request and not
    // remember an earlier answer.
    captureAllowed = row.captureAllowed;
    inputTrusted = row.inputTrusted;
    calls.clear();
    actions.requestScreenRecording();
    EXPECT_EQ(calls, row.screenRecording);
    // Cleared between the two requests, so a pane opened by the first is not counted for the
    // second.
    calls.clear();
    actions.requestAccessibility();
    EXPECT_EQ(calls, row.accessibility);
  }
}

// Quitting lets the controller go while the panel still stands; a click after that reaches
// nothing instead of keeping the controller alive or touching freed memory.
TEST_F(LiveActions, TheTableDoesNotKeepTheServicesAlive) {
  MacMenuActions actions = bind();
  // A weak pointer watches without owning. It expires only when the last shared owner is gone, so
  // the check below fails if the table holds a strong reference to the host.
  std::weak_ptr<FakeHost> watched = host;
  host.reset();
  updater.reset();
  EXPECT_TRUE(watched.expired());
  actions.openPairing();
  actions.setPassword("ABCD-EFGH");
  actions.setRemoteEnabled(true);
  actions.updateNow();
  EXPECT_THAT(calls, IsEmpty());
}

}  // namespace
}  // namespace orva
