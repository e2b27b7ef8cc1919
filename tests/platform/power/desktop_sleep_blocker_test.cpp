#include "platform/power/desktop_sleep_blocker.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "environment/private_x_server.h"
#include "environment/x_screen_saver_watch.h"
#include "mock_desktop_buses.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::MockDesktopBuses;
using test::TempDir;
using testing::ElementsAre;
using testing::Field;
using testing::IsEmpty;
using testing::SizeIs;

const std::string kReason = "ORVA remote session";

MockDesktopBuses::Inhibitor idleLock(const std::string& why) {
  return {"idle", DesktopSleepBlocker::kApplicationName, why, "block"};
}

auto screenSaverInhibit(const std::string& reason) {
  return testing::AllOf(Field(&MockDesktopBuses::ScreenSaverInhibit::application,
                              DesktopSleepBlocker::kApplicationName),
                        Field(&MockDesktopBuses::ScreenSaverInhibit::reason, reason));
}

// Quick to give up, so a broken desktop costs the tests little time.
DesktopSleepBlocker::Options quickOptions() {
  DesktopSleepBlocker::Options options;
  options.callTimeout = 300ms;
  options.xDisplay = ":9999";  // no X server: these tests are about the buses
  return options;
}

class DesktopSleepBlockerTest : public testing::Test {
 protected:
  bool logindHoldsNothing() { return buses_->logindInhibitors().empty(); }

  std::unique_ptr<MockDesktopBuses> buses_ =
      std::make_unique<MockDesktopBuses>(MockDesktopBuses::Services{});
  std::unique_ptr<DesktopSleepBlocker> blocker_ =
      std::make_unique<DesktopSleepBlocker>(quickOptions());
};

TEST_F(DesktopSleepBlockerTest, HoldsBothInhibitorsFromPreventUntilRelease) {
  ASSERT_THAT(buses_->logindInhibitors(), IsEmpty());
  ASSERT_THAT(buses_->screenSaverInhibits(), IsEmpty());

  const auto hold = blocker_->preventDisplaySleep(kReason);
  ASSERT_NE(hold, 0u);
  EXPECT_THAT(buses_->logindInhibitors(), ElementsAre(idleLock(kReason)));
  EXPECT_THAT(buses_->screenSaverInhibits(), ElementsAre(screenSaverInhibit(kReason)));

  blocker_->release(hold);
  EXPECT_THAT(buses_->screenSaverInhibits(), IsEmpty());
  EXPECT_TRUE(test::eventually([&] { return logindHoldsNothing(); }));

  // Releasing again, or an id never handed out, asks the desktop for nothing.
  blocker_->release(hold);
  blocker_->release(hold + 1);
  blocker_->release(0);
  EXPECT_EQ(buses_->screenSaverCalls("UnInhibit"), 1u);
}

// Two logins in a row each hold the display and each let go in their own teardown.
TEST_F(DesktopSleepBlockerTest, EachHoldEndsOnItsOwn) {
  const auto first = blocker_->preventDisplaySleep("first");
  const auto second = blocker_->preventDisplaySleep("second");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  ASSERT_NE(first, second);
  EXPECT_THAT(buses_->logindInhibitors(), SizeIs(2));

  blocker_->release(first);
  EXPECT_TRUE(test::eventually([&] { return buses_->logindInhibitors().size() == 1; }));
  EXPECT_THAT(buses_->logindInhibitors(), ElementsAre(idleLock("second")));
  EXPECT_THAT(buses_->screenSaverInhibits(), ElementsAre(screenSaverInhibit("second")));

  blocker_->release(second);
  EXPECT_TRUE(test::eventually([&] { return logindHoldsNothing(); }));
  EXPECT_THAT(buses_->screenSaverInhibits(), IsEmpty());
}

TEST_F(DesktopSleepBlockerTest, EndingTheBlockerEndsItsHolds) {
  ASSERT_NE(blocker_->preventDisplaySleep(kReason), 0u);
  ASSERT_NE(blocker_->preventDisplaySleep(kReason), 0u);
  blocker_.reset();
  EXPECT_THAT(buses_->screenSaverInhibits(), IsEmpty());
  EXPECT_TRUE(test::eventually([&] { return logindHoldsNothing(); }));
}

// The lock is only ours: a program the host starts must not keep the display awake after it.
TEST_F(DesktopSleepBlockerTest, NoDescriptorOfAHoldIsInheritedByProgramsTheHostStarts) {
  const auto openDescriptors = [] {
    std::set<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      fds.insert(std::stoi(entry.path().filename().string()));
    }
    return fds;
  };
  const auto before = openDescriptors();
  ASSERT_NE(blocker_->preventDisplaySleep(kReason), 0u);
  int pipes = 0;
  for (const int fd : openDescriptors()) {
    if (before.contains(fd)) continue;
    struct stat status {};
    if (::fstat(fd, &status) != 0) continue;  // the listing's own descriptor, closed by now
    if (S_ISFIFO(status.st_mode)) ++pipes;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  EXPECT_EQ(pipes, 1) << "logind's lock";
}

TEST_F(DesktopSleepBlockerTest, DeclaringUserActivityPokesTheScreenSaver) {
  blocker_->declareUserActivity(kReason);
  blocker_->declareUserActivity(kReason);
  EXPECT_EQ(buses_->screenSaverCalls("SimulateUserActivity"), 2u);
  EXPECT_THAT(buses_->screenSaverInhibits(), IsEmpty());  // activity holds nothing
}

// Desktops differ in which of the two they offer; either one keeps the display awake.
TEST(DesktopSleepBlockerServicesTest, OneServiceIsEnoughForAHold) {
  struct Case {
    const char* name;
    MockDesktopBuses::Services services;
  };
  for (const Case& c :
       {Case{"logind only", {true, false}}, Case{"screen saver only", {false, true}}}) {
    SCOPED_TRACE(c.name);
    MockDesktopBuses buses(c.services);
    DesktopSleepBlocker blocker(quickOptions());
    const auto hold = blocker.preventDisplaySleep(kReason);
    ASSERT_NE(hold, 0u);
    if (c.services.logind) {
      EXPECT_THAT(buses.logindInhibitors(), ElementsAre(idleLock(kReason)));
    } else {
      EXPECT_THAT(buses.screenSaverInhibits(), ElementsAre(screenSaverInhibit(kReason)));
    }
    blocker.release(hold);
    if (c.services.logind) {
      EXPECT_TRUE(test::eventually([&] { return buses.logindInhibitors().empty(); }));
    } else {
      EXPECT_THAT(buses.screenSaverInhibits(), IsEmpty());
    }
  }
}

// A bus address whose socket takes connections and never says a word: a bus daemon that hangs.
class SilentBus {
 public:
  SilentBus() {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = (dir_ / "bus").string();
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool listening =
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(socket_, 16) == 0;
    if (listening) address_ = "unix:path=" + path;
  }
  ~SilentBus() { ::close(socket_); }
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  int socket_ = -1;
  std::string address_;
};

// Wherever the desktop cannot keep the display awake, the host goes on without a hold, at once
// or within the bound of its calls, and never stops over it.
TEST(DesktopSleepBlockerBrokenDesktopTest, GivesNoHoldAndDoesNotHang) {
  TempDir nowhere;
  SilentBus silent;
  ASSERT_FALSE(silent.address().empty());
  const std::string missing = "unix:path=" + (nowhere / "no-bus").string();
  struct Case {
    const char* name;
    std::optional<MockDesktopBuses::Services> buses;  // none: the addresses below
    std::string address;
  };
  const Case cases[] = {
      {"buses without the services", MockDesktopBuses::Services{false, false}, ""},
      {"no buses at all", std::nullopt, missing},
      {"buses that never answer", std::nullopt, silent.address()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<MockDesktopBuses> buses;
    if (c.buses) {
      buses = std::make_unique<MockDesktopBuses>(*c.buses);
    } else {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", c.address.c_str(), 1);
      ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address.c_str(), 1);
    }
    const auto started = std::chrono::steady_clock::now();
    DesktopSleepBlocker blocker(quickOptions());
    EXPECT_EQ(blocker.preventDisplaySleep(kReason), 0u);
    blocker.declareUserActivity(kReason);
    blocker.release(0);
    // Four bounded steps at most: the two buses for the hold, the session bus for the activity,
    // each at 300 ms; a wait without a bound would take sd-bus's default of 25 s or more.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  }
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A desktop without these services is common; it must not fill the log once per session.
TEST(DesktopSleepBlockerLogTest, LogsEachKindOfFailureOnce) {
  MockDesktopBuses buses(MockDesktopBuses::Services{false, false});
  test::LogCapture log;
  DesktopSleepBlocker blocker(quickOptions());
  for (int session = 0; session < 3; ++session) {
    EXPECT_EQ(blocker.preventDisplaySleep(kReason), 0u);
    blocker.declareUserActivity(kReason);
  }
  const auto lines = log.messages(LogCategory::power);
  // The idle lock, the screen saver's inhibit, its activity, and the X server's screen saver
  // (reset on activity, suspended for a hold).
  EXPECT_THAT(lines, SizeIs(5)) << testing::PrintToString(lines);
}

// A blanked X display comes back on user activity, also on a desktop without a screen saver
// service: the X server's own screen saver is reset.
TEST(DesktopSleepBlockerXTest, UserActivityWakesABlankedXDisplay) {
  x11::test::PrivateXServer server;
  ASSERT_FALSE(server.displayName().empty());
  MockDesktopBuses buses(MockDesktopBuses::Services{false, false});
  auto options = quickOptions();
  options.xDisplay = server.displayName();
  DesktopSleepBlocker blocker(options);

  xcb_connection_t* x = xcb_connect(server.displayName().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(x), 0);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  const auto saverState = [&] {
    auto* info = xcb_screensaver_query_info_reply(x, xcb_screensaver_query_info(x, root), nullptr);
    const int state = info ? info->state : -1;
    std::free(info);
    return state;
  };
  xcb_force_screen_saver(x, XCB_SCREEN_SAVER_ACTIVE);
  xcb_flush(x);
  ASSERT_EQ(saverState(), XCB_SCREENSAVER_STATE_ON);

  blocker.declareUserActivity(kReason);
  EXPECT_EQ(saverState(), XCB_SCREENSAVER_STATE_OFF);
  xcb_disconnect(x);
}

// Under a plain window manager nobody answers on the buses, and the X server's own screen saver
// (with DPMS, which runs on its timer) would blank the monitor in the middle of a session.
class DesktopSleepBlockerXHoldTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server_.displayName().empty()) << "Xvfb did not start";
    ASSERT_TRUE(watch_.connected());
    auto options = quickOptions();
    options.xDisplay = server_.displayName();
    blocker_ = std::make_unique<DesktopSleepBlocker>(options);
  }

  // What a session does when its phone logs in.
  std::uint32_t phoneLogsIn() {
    blocker_->declareUserActivity(kReason);
    return blocker_->preventDisplaySleep(kReason);
  }

  x11::test::PrivateXServer server_;
  x11::test::XScreenSaverWatch watch_{server_.displayName()};
  MockDesktopBuses buses_{MockDesktopBuses::Services{false, false}};
  std::unique_ptr<DesktopSleepBlocker> blocker_;
};

TEST_F(DesktopSleepBlockerXHoldTest, TheScreenSaverStaysOffWhileAPhoneWatchesAndStartsAfterIt) {
  watch_.startAfterIdle(2s);
  const auto hold = phoneLogsIn();
  ASSERT_NE(hold, 0u) << "the X server alone holds the display";

  EXPECT_TRUE(watch_.staysOffFor(5s));

  blocker_->release(hold);
  // Idle time counts from the release: the saver starts 2 s later.
  EXPECT_TRUE(watch_.turnsOnWithin(4s));
}

// Two phones in a row: the first one's teardown must not let the screen saver start while the
// second still watches.
TEST_F(DesktopSleepBlockerXHoldTest, TheScreenSaverStaysOffUntilTheLastHoldEnds) {
  watch_.startAfterIdle(1s);
  const auto first = phoneLogsIn();
  const auto second = phoneLogsIn();
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);

  blocker_->release(first);
  EXPECT_TRUE(watch_.staysOffFor(2s));

  blocker_->release(second);
  EXPECT_TRUE(watch_.turnsOnWithin(3s));
}

}  // namespace
}  // namespace orva
