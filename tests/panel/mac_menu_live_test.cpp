// The panel's binding to the running host: every field of the snapshot comes from its own
// published value, and every action, over stand-ins for the host controller, its server and remote
// access, and the updater, makes exactly its one call.
#include "panel/model/mac_menu_live.h"

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_controller.h"
#include "menu_texts_fixture.h"
#include "panel/model/address_kinds.h"
#include "panel/model/mac_menu_state.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using Status = RemoteAccessStatus;

// Every call any stand-in received, in order, as plain words.
using Calls = std::vector<std::string>;

struct RecordingServer {
  explicit RecordingServer(Calls& calls) : calls(calls) {}
  Calls& calls;

  void openPairing() { calls.push_back("server.openPairing"); }
  void closePairing() { calls.push_back("server.closePairing"); }
  // The argument is joined to the name after a colon, so one string comparison checks both the
  // call and what it was given: "device-7" is recorded as "server.removeDevice:device-7".
  void removeDevice(std::string deviceID) { calls.push_back("server.removeDevice:" + deviceID); }
  void removeAllDevices() { calls.push_back("server.removeAllDevices"); }
  void disconnectCurrent() { calls.push_back("server.disconnectCurrent"); }
  void renewQR() { calls.push_back("server.renewQR"); }
};

struct RecordingRemote {
  explicit RecordingRemote(Calls& calls) : calls(calls) {}
  Calls& calls;
  void setEnabled(bool on) {
    calls.push_back(std::string("remote.setEnabled:") + (on ? "on" : "off"));
  }
  void allowThisRouter() { calls.push_back("remote.allowThisRouter"); }
};

// The host controller's operations and the parts the actions reach through it.
struct FakeHost {
  explicit FakeHost(Calls& calls)
      : calls(calls),
        server_(std::make_shared<RecordingServer>(calls)),
        remote_(std::make_shared<RecordingRemote>(calls)) {}

  Calls& calls;
  const std::shared_ptr<RecordingServer>& server() const { return server_; }
  const std::shared_ptr<RecordingRemote>& remote() const { return remote_; }

  void setPassword(std::string_view typed) {
    // The view is copied into a string at once, because the characters behind it need not outlive
    // the call.
    calls.push_back("host.setPassword:" + std::string(typed));
  }
  void copyPassword() { calls.push_back("host.copyPassword"); }
  void restoreScreen() { calls.push_back("host.restoreScreen"); }
  void setLaunchAtLogin(bool on) {
    calls.push_back(std::string("host.setLaunchAtLogin:") + (on ? "on" : "off"));
  }

  std::shared_ptr<RecordingServer> server_;
  std::shared_ptr<RecordingRemote> remote_;
};

// An aggregate with a reference member: it has no default state and must be brace-initialised with
// the list, which is why the fixture passes a ready RecordingUpdater{calls} to make_shared.
struct RecordingUpdater {
  Calls& calls;
  void installNow() { calls.push_back("updater.installNow"); }
};

// A machine whose one card holds every address the host reports.
AddressKinds ethernetMachine(const Texts& texts) {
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

// Feeds MacMenuState::from with a plain Published value that the tests fill in by hand, so no
// controller runs. english is declared before addressKinds because the latter is initialised from
// it.
class LiveSnapshot : public testing::Test {
 protected:
  MacMenuState snapshot() {
    // Built anew from the current fields on each call, so a test may change host and ask again; a
    // state taken earlier does not follow.
    return MacMenuState::from(host, version, MenuBarIconStyle::filled, addressKinds);
  }

  const Texts& english = test::textsIn(test::Language::english);
  HostController::Published host;
  MacMenuState::AppVersion version{"1.4 (57)", "자동으로 최신 버전을 유지해요", true, false};
  AddressKinds addressKinds = ethernetMachine(english);
};

// The values differ from field to field, so a snapshot field wired to the wrong source fails here.
// Yes-or-no fields could not be told apart this way and have their own test below.
TEST_F(LiveSnapshot, EveryValueComesFromItsOwnSource) {
  // A fixed instant instead of the current time keeps the expected values the same on every run.
  // The QR expiry is set 300 seconds later, so it cannot be mistaken for the pairing times, which
  // use the instant itself.
  const Date at = Date{} + 1'700'000'000s;
  host.password = "ABCD-EFGH";
  host.connectedClient = "민수의 iPhone";
  host.connectedDeviceID = "device-7";
  host.stats = HostLiveStats{.fps = 59, .mbps = 12.5, .resolution = "1170x2532"};
  host.sound = PhoneSound::toPhone;
  host.status = "연결 대기 중";
  host.port = 47800;
  host.addresses = {"192.168.1.20"};
  host.bonjourName = "studio.local";
  host.pairing.openUntil = at;
  host.pairing.storeProblem = "키체인을 읽지 못했어요";
  host.qr = QRLink{"https://orva.example/p#AQID", at + 300s, true};
  host.justPaired = JustPaired{"새 폰", true, at};
  host.macName = "작업실 Mac";
  host.remote.status.value = Status::Problem{"공유기가 답하지 않아요", OutsideState::unknown, 7};
  host.remote.phoneCheck = RemoteAccessPhoneCheck{OutsideProbe::noAnswer, "집", at};
  host.remote.punchCheck = PunchCheck{.reached = true, .milliseconds = 41, .at = at};
  host.remote.helper.rooms = HelperRooms::ready;

  const MacMenuState state = snapshot();
  EXPECT_EQ(state.password, "ABCD-EFGH");
  EXPECT_EQ(state.connectedClient, "민수의 iPhone");
  EXPECT_EQ(state.connectedDeviceID, "device-7");
  EXPECT_EQ(state.stats, host.stats);
  EXPECT_EQ(state.sound, MacMenuState::Sound::toPhone);
  EXPECT_EQ(state.status, "연결 대기 중");
  EXPECT_EQ(state.port, 47800);
  EXPECT_THAT(state.addresses,
              ElementsAre(MacMenuState::Address{"192.168.1.20", english.lookup("이더넷")}));
  EXPECT_EQ(state.bonjourName, "studio.local");
  EXPECT_EQ(state.pairing, host.pairing);
  EXPECT_EQ(state.remoteStatus, host.remote.status);
  EXPECT_EQ(state.remotePhoneCheck, host.remote.phoneCheck);
  EXPECT_EQ(state.remotePunchCheck, host.remote.punchCheck);
  EXPECT_EQ(state.remoteHelper, host.remote.helper);
  EXPECT_EQ(state.detailsOpenOverride, std::nullopt) << "the stored state decides";
  EXPECT_EQ(state.macName, "작업실 Mac");
  EXPECT_EQ(state.appVersion, version);
  EXPECT_EQ(state.menuBarIconStyle, MenuBarIconStyle::filled);
  EXPECT_EQ(state.qr, (MacMenuState::QR{"https://orva.example/p#AQID", at + 300s, true}));
  EXPECT_EQ(state.justPaired, (MacMenuState::JustPaired{"새 폰", true, at}));
}

TEST_F(LiveSnapshot, NothingPublishedMeansNothingShown) {
  // host is still default-constructed here. The machine behind addressKinds does have an address,
  // so the empty list below also shows that it only labels what the host publishes and adds
  // nothing itself.
  const MacMenuState state = snapshot();
  EXPECT_EQ(state.connectedClient, std::nullopt);
  EXPECT_EQ(state.stats, std::nullopt);
  EXPECT_EQ(state.qr, std::nullopt);
  EXPECT_EQ(state.justPaired, std::nullopt);
  EXPECT_THAT(state.addresses, IsEmpty());
}

// Each yes-or-no the controller publishes, by the name of the one of the snapshot it shows in.
struct Flag {
  // One row needs exactly one of the two member pointers set. The name must be spelled as in
  // flagsShown, since the test compares the two strings.
  const char* name;
  bool HostController::Published::*host = nullptr;
  bool RemoteAccessPublished::*remote = nullptr;  // for the ones remote access publishes

  bool& in(HostController::Published& published) const {
    // The host pointer wins when it is set; otherwise the flag is looked up in the nested remote
    // part. The "isEnabled" row, with a null host pointer, resolves to published.remote.enabled. A
    // row with neither pointer would dereference a null member pointer.
    return host ? published.*host : published.remote.*remote;
  }
};

// Ten flags come from the controller and three from remote access, 13 in all, matching the 13 rows
// in flagsShown. A new flag needs a row in both tables: without one here it is not switched on,
// and without one there it is not seen.
constexpr Flag kFlags[] = {
    {"hasScreenRecording", &HostController::Published::hasScreenRecording},
    {"hasAccessibility", &HostController::Published::hasAccessibility},
    {"connectedFromOutside", &HostController::Published::connectedFromOutside},
    {"launchAtLogin", &HostController::Published::launchAtLogin},
    {"macSpeakerMuted", &HostController::Published::macSpeakerMuted},
    {"screenFitted", &HostController::Published::screenFitted},
    {"passwordTemporary", &HostController::Published::passwordTemporary},
    {"loginItemProblem", &HostController::Published::loginItemProblem},
    {"localNetworkBlocked", &HostController::Published::localNetworkBlocked},
    {"qrExpired", &HostController::Published::qrExpired},
    {"isEnabled", nullptr, &RemoteAccessPublished::enabled},
    {"canEnable", nullptr, &RemoteAccessPublished::canEnable},
    {"onBattery", nullptr, &RemoteAccessPublished::onBattery},
};

// Each yes-or-no of the snapshot, by the source that alone is switched on.
std::vector<std::string> flagsShown(const MacMenuState& state) {
  // The remote flags carry a different name in the snapshot: "isEnabled" is read from
  // remoteEnabled. Rows are tested in this order, so the returned names follow it too.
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
  // Every flag has to start off; one that was on by default would appear in each round below and
  // hide which source is at fault.
  ASSERT_THAT(flagsShown(snapshot()), IsEmpty());
  for (const Flag& flag : kFlags) {
    flag.in(host) = true;
    // Exactly one name may come back. A flag read from another's source would give two names in
    // one round and none in its own.
    EXPECT_THAT(flagsShown(snapshot()), ElementsAre(flag.name));
    // Switched off again so the next round has a single source on.
    flag.in(host) = false;
  }
}

class LiveActions : public testing::Test {
 protected:
  LiveActions() {
    // Reads the member when asked, not when bound, so a test can grant or withdraw the permission
    // after bind().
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
    desktop.copyLog = [this](std::function<void()> done) {
      calls.push_back("desktop.copyLog");
      // Reports completion before returning, so a test can check the callback's effect right after
      // the press, with no event loop.
      done();
    };
  }

  MacMenuActions bind() {
    // live() gets the fixture's shared pointers, while the fixture keeps its own; a test that
    // resets those can see whether the table holds a share.
    return MacMenuActions::live(host, updater, desktop, [this](MenuBarIconStyle style) {
      calls.push_back(std::string("iconStyle:") + std::string(storedValue(style)));
    });
  }

  Calls calls;
  bool captureAllowed = true;
  bool inputTrusted = true;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(calls);
  std::shared_ptr<RecordingUpdater> updater =
      std::make_shared<RecordingUpdater>(RecordingUpdater{calls});
  MacMenuActions::Desktop desktop;
};

TEST_F(LiveActions, EachSlotMakesExactlyItsCall) {
  MacMenuActions actions = bind();
  bool logCopied = false;
  // Slots without arguments are stored directly; those with one are wrapped in a lambda so all can
  // be pressed alike. The password " abcd efgh " is expected back with its spaces, which shows
  // that the binding passes the typed text on unchanged.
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
    // Cleared before each press, so ElementsAre sees this slot's calls alone: a second call fails
    // as surely as a missing one.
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
    // Checked before calls[0] is read; an ASSERT ends the test, so the index is never out of
    // range.
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].starts_with("host.setPassword:"));
    // Cuts off the recorded prefix of 17 characters, leaving only the generated password. The
    // ASSERT above guarantees that the prefix is there.
    passwords.push_back(calls[0].substr(std::string_view("host.setPassword:").size()));
    EXPECT_TRUE(HostController::acceptsPassword(passwords.back())) << passwords.back();
  }
  EXPECT_NE(passwords[0], passwords[1]) << "a fresh one each time";
}

// Asking again is how a permission granted meanwhile is noticed; only one still missing opens
// where it is granted.
TEST_F(LiveActions, APermissionRequestOpensItsPaneOnlyWhileStillMissing) {
  // Each row gives the two permissions and the calls expected from each request. With capture
  // denied and input trusted, only the screen recording request opens a pane; the other records
  // nothing.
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
  // Bound once, before the permissions change, so the loop also proves that the actions ask for
  // the current state at each press.
  MacMenuActions actions = bind();
  for (const auto& row : cases) {
    captureAllowed = row.captureAllowed;
    inputTrusted = row.inputTrusted;
    calls.clear();
    actions.requestScreenRecording();
    EXPECT_EQ(calls, row.screenRecording);
    calls.clear();
    actions.requestAccessibility();
    EXPECT_EQ(calls, row.accessibility);
  }
}

// Quitting lets the controller go while the panel still stands; a click after that reaches
// nothing instead of keeping the controller alive or touching freed memory.
TEST_F(LiveActions, TheTableDoesNotKeepTheServicesAlive) {
  MacMenuActions actions = bind();
  // Observes the host without owning it, so expired() turns true only when the last share is gone,
  // including one the table might hold.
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
