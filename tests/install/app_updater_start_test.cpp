// What every start of the updater settles of an earlier update, whether updating is on or not.
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>

#include "bundle_fixture.h"
#include "install/app_updater.h"
#include "install/refusing_update_steps.h"
#include "install/update_client.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/settings/settings.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points the state folder (the work folder and the started marker) at a test's own folder.
class StateFolderHere {
 public:
  // The old value is copied before the variable is set, because setenv may invalidate the pointer
  // getenv gave.
  explicit StateFolderHere(const fs::path& folder) {
    if (const char* old = std::getenv("XDG_STATE_HOME")) previous_ = old;
    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
  }
  ~StateFolderHere() {
    if (previous_) {
      ::setenv("XDG_STATE_HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
  }
  // A copy would restore the variable a second time, possibly in the middle of a test.
  StateFolderHere(const StateFolderHere&) = delete;
  StateFolderHere& operator=(const StateFolderHere&) = delete;

 private:
  // Empty when the variable was not set: it is then removed again, not set to an empty text.
  std::optional<std::string> previous_;
};

// The form in which the settings keep a moment: seconds since the epoch, with fractions.
double secondsOf(Date date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// Updating is off here, as there is no bundle, and the earlier update is settled all the same:
// marker, message, work folder at once, old copy later.
TEST(AppUpdaterStart, ConfirmsTellsOfTheUpdateAndRemovesTheOldCopyThirtySecondsLater) {
  const test::TempDir home;
  const StateFolderHere state(home / "state");
  auto clock = std::make_shared<test::ManualClock>();
  auto mainQueue = SerialQueue::make("qba.main", SerialQueue::QoS::userInitiated, clock);
  auto settings = std::make_shared<Settings>(home / "settings.json");
  settings->set("update.from", "1.3 (56)");
  // 100 s ago by the manual clock, which the updater's queue runs on too.
  settings->set("update.installedAt", secondsOf(clock->now()) - 100);
  const auto room = home / "opt" / ".orva-host-k3Jx9a";
  {
    const test::BundleFixture replaced;
    fs::create_directories(room);
    // Moves a real bundle into the room, since a room with anything else in it is left in place.
    fs::rename(replaced.bundle(), room / "orva-host");
  }
  settings->set("update.oldCopy", room.string());
  const auto leftover = UpdateClient::workFolder() / "unpacked" / "orva-host";
  fs::create_directories(leftover);
  // Checked before start, which deletes this folder: it must be the test's own and not the user's.
  ASSERT_EQ(UpdateClient::workFolder(),
            home / "state" / "com.ondrelo.quillbeamapp.host" / "Update");

  const test::LogCapture log;
  AppUpdater updater(settings, std::nullopt, false, mainQueue, {}, test::refusingUpdateSteps());
  mainQueue->sync([&] { updater.start(); });

  EXPECT_FALSE(fs::exists(UpdateClient::workFolder()));
  // The marker holds the running build, which is 0 for this unbundled program.
  std::ifstream marker(UpdateClient::startedMarker());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(marker), {}), "0");
  EXPECT_EQ(updater.published().updatedFrom, "1.3 (56)");
  EXPECT_THAT(
      log.messages(LogCategory::update),
      testing::ElementsAre("updated from 1.3 (56) to ? (?)", "auto-update off: notDeveloperID"));

  // The removal is due at 30 s: the room must still be there at 29 s and be gone one second later.
  clock->advance(29s);
  clock->settle();
  EXPECT_TRUE(fs::exists(room));
  clock->advance(1s);
  clock->settle();
  EXPECT_FALSE(fs::exists(room));
  EXPECT_EQ(settings->string("update.oldCopy"), std::nullopt);
}

// Covers two rules at once: the delayed removal clears the key only if it still names the same
// room, and deletes only a room that holds what an update leaves.
TEST(AppUpdaterStart, AKeyThatNamesAnotherRoomByThenIsKept) {
  const test::TempDir home;
  const StateFolderHere state(home / "state");
  auto clock = std::make_shared<test::ManualClock>();
  auto mainQueue = SerialQueue::make("qba.main", SerialQueue::QoS::userInitiated, clock);
  auto settings = std::make_shared<Settings>(home / "settings.json");
  const auto room = home / ".orva-host-first";
  fs::create_directories(room);
  std::ofstream(room / "notes.txt") << "not an update's";
  settings->set("update.oldCopy", room.string());

  const test::LogCapture log;
  AppUpdater updater(settings, std::nullopt, false, mainQueue, {}, test::refusingUpdateSteps());
  // The timer is armed for the first room here, before the key is changed.
  mainQueue->sync([&] { updater.start(); });
  EXPECT_EQ(updater.published().updatedFrom, std::nullopt);
  // A newer install names another room before the 30 s are up.
  settings->set("update.oldCopy", (home / ".orva-host-second").string());
  clock->advance(30s);
  clock->settle();
  EXPECT_EQ(settings->string("update.oldCopy"), (home / ".orva-host-second").string());
  // The first room holds a file of someone's: it stays.
  EXPECT_TRUE(fs::exists(room / "notes.txt"));
  EXPECT_TRUE(log.contains(LogCategory::update, LogLevel::notice,
                           "old copy left in place: not what the update made"));
}

}  // namespace
}  // namespace orva
