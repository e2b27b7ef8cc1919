/*
 * Runs the screen fitter against a real X server with the dummy driver and checks what another
 * client then reads over RandR. The base fixture builds the services, bus, display watch and
 * fitter. The derived one records the layout, makes one fit and checks it, so its tests begin with
 * a standing fit. They then end that fit in two ways, by a revocation and by the owner's release,
 * and compare the layout with the recorded one. Queue time moves when the clock is advanced, so
 * waits go through runUntil.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "displays/display_arranger.h"
#include "displays/display_watch.h"
#include "displays/randr_display_events.h"
#include "displays/screen_fitter.h"
#include "displays/virtual_display.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/x11/randr_display_services.h"
#include "platform/x11/randr_state.h"
#include "platform/x11/x_connection.h"
#include "private_xorg_server.h"
#include "screen_fitter_fixture.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::HasSubstr;

// What another client of the server sees of the arrangement, over a connection of the test's
// own.
std::optional<x11::RandrState> readRandr(const std::string& display) {
  auto opened = x11::XConnection::open(display);
  // Both open and read give either a value or an error. An error is reported as a non-fatal
  // failure, so callers have to check for nullopt before they use the state.
  if (auto* error = std::get_if<x11::X11Error>(&opened)) {
    ADD_FAILURE() << error->description;
    return std::nullopt;
  }
  auto read = x11::RandrState::read(*std::get<std::unique_ptr<x11::XConnection>>(opened), {});
  if (auto* error = std::get_if<x11::X11Error>(&read)) {
    ADD_FAILURE() << error->description;
    return std::nullopt;
  }
  return std::get<x11::RandrState>(std::move(read));
}

// A fitter over the RandR display services of an Xorg with the dummy driver of the test's own,
// its queues in virtual time; the server itself answers in real time.
class ScreenFitterOnXorg : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.displayName().empty()) << "Xorg with the dummy driver did not start";
    auto opened = x11::RandrDisplayServices::open(server.displayName(), folder.path());
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<x11::RandrDisplayServices>>(opened))
        << std::get<x11::X11Error>(opened).description;
    services = std::get<std::shared_ptr<x11::RandrDisplayServices>>(opened);
    ASSERT_TRUE(VirtualDisplay::isAvailable(*services));
    auto bus = NotificationBus::make(mainQueue);
    fitter = ScreenFitter::make({
        .queue = fitterQueue,
        .displayQueue = mainQueue,
        .displays = services,
        .bus = bus,
        .displayWatch = DisplayWatch::make(
            mainQueue, bus, std::make_shared<RandrDisplayEvents>(server.displayName())),
        .power = std::make_shared<test::FakePowerEvents>(),
        .sleepDelay = std::make_shared<test::FakeSleepDelay>(),
        .scope = ScreenFitter::Scope::mainOnly,
    });
  }

  void TearDown() override {
    // The census logged 2 s after a put-back, and whatever else still waits, runs out while the
    // server is there.
    clock->advance(10min);
    clock->settle();
  }

  // Virtual time runs until the coroutine or the request has ended; the server answers in real
  // time meanwhile.
  template <class Done>
  bool runUntil(Done done) {
    // Work already due runs first. After that at most 1000 steps of 10 ms follow, 10 s of virtual
    // time, and false means the condition still did not hold at the end. Small steps give the
    // server real time to answer in between.
    clock->settle();
    for (int step = 0; step < 1000 && !done(); ++step) clock->advance(10ms);
    return done();
  }
  std::optional<ScreenFitPolicy::Outcome> fit(ScreenFit::Size device) {
    // The callback shares ownership of the answer, so one that runs after the wait was given up
    // still writes to live memory. Without an answer in time the result is nullopt, which equals
    // no outcome.
    auto answer = std::make_shared<std::optional<ScreenFitPolicy::Outcome>>();
    fitter->fit(owner, std::nullopt, device, mainQueue,
                [answer](ScreenFitPolicy::Outcome outcome) { *answer = outcome; });
    runUntil([&] { return answer->has_value(); });
    return *answer;
  }
  std::vector<DisplayAliases::Alias> aliases() {
    auto answer = std::make_shared<std::optional<std::vector<DisplayAliases::Alias>>>();
    fitter->aliases(mainQueue, [answer](auto aliases) { *answer = std::move(aliases); });
    runUntil([&] { return answer->has_value(); });
    // A request that was not answered in time gives an empty list, like one that found no aliases.
    return answer->value_or(std::vector<DisplayAliases::Alias>{});
  }
  void expectAsBefore(const x11::RandrState& before) {
    // A fresh connection reads the server's own state, so the comparison does not rest on what the
    // fitter believes it restored.
    const auto after = readRandr(server.displayName());
    ASSERT_TRUE(after.has_value());
    EXPECT_THAT(logs.messages(LogCategory::screenfit), Contains("put back: as before"));
    EXPECT_EQ(after->screen, before.screen);
    EXPECT_EQ(after->crtcs, before.crtcs);
    EXPECT_EQ(after->primaryOutput, before.primaryOutput);
    EXPECT_EQ(after->monitors, before.monitors);
    EXPECT_FALSE(std::filesystem::exists(services->recordFile()))
        << "a layout left on disk would be put back again at the next start";
    EXPECT_EQ(after->monitorNamed("ORVA"), nullptr) << "the virtual display is still shown";
    EXPECT_THAT(aliases(), testing::IsEmpty());
  }

  // Members are destroyed in reverse order, so the fitter and the services go before the server
  // they talk to. The clock likewise stands above the queues, whose initialisers use it.
  x11::test::PrivateXorgServer server;
  test::TempDir folder;
  test::LogCapture logs;
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef mainQueue =
      SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive, clock);
  SerialQueueRef fitterQueue =
      SerialQueue::make("qba.screenfit", SerialQueue::QoS::userInitiated, clock);
  std::shared_ptr<x11::RandrDisplayServices> services;
  std::shared_ptr<ScreenFitter> fitter;
  // The same id makes the fit and ends it; a release under another id would not be the owner's.
  Uuid owner = Uuid::random();
};

// The phone's shape on DUMMY0 (1920×1080): one primary monitor of 2342×1080 shows the virtual
// display.
class ScreenFitterOnXorgFitted : public ScreenFitterOnXorg {
 protected:
  void SetUp() override {
    ScreenFitterOnXorg::SetUp();
    // A fatal assertion in the base SetUp returns from that method alone, so without this check
    // the code below would use a fitter that was not made.
    if (HasFatalFailure()) return;
    const auto read = readRandr(server.displayName());
    ASSERT_TRUE(read.has_value());
    // Taken before the fit, as this is the state the tests compare with after the put-back.
    before = *read;
    ASSERT_EQ(before.screen.width, 1920u);
    ASSERT_EQ(before.monitorNamed("ORVA"), nullptr);

    // The phone is given upright and the monitor lies on its side: 852 / 393 × 1080 is about
    // 2341.4, and the expected width of 2342 is the next even number. The height stays that of
    // DUMMY0.
    ASSERT_EQ(fit({393, 852}), ScreenFitPolicy::Outcome::fitted({2342, 1080}));
    const auto fitted = readRandr(server.displayName());
    ASSERT_TRUE(fitted.has_value());
    std::vector<const x11::RandrState::Monitor*> shown;
    for (const auto& monitor : fitted->monitors) {
      // Inactive monitors may stay listed, so they are left out of the count. The pointers lead
      // into fitted, which has to outlive them.
      if (monitor.active) shown.push_back(&monitor);
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->name, "ORVA");
    EXPECT_TRUE(shown[0]->primary);
    EXPECT_EQ(shown[0]->width, 2342u);
    EXPECT_EQ(shown[0]->height, 1080u);
    EXPECT_TRUE(std::filesystem::exists(services->recordFile()))
        << "the layout to put back is kept on disk while the fit stands";
    // The virtual display stands in for the physical one, so the fitter must report DUMMY0 as an
    // alias for as long as the fit lasts.
    EXPECT_THAT(aliases(), testing::ElementsAre(
                               testing::Field(&DisplayAliases::Alias::physicalName, "DUMMY0")));
  }

  x11::RandrState before;
};

TEST_F(ScreenFitterOnXorgFitted, ThePutBackOfAStandingFitLeavesTheScreenAsItWas) {
  // Nobody's fit, taken back at the computer: the put-back runs at once.
  fitter->left(owner);
  fitter->revokeAtMac();
  // The revocation is called without a callback here, so its end is read from the log. The reason
  // in brackets is part of the match, which keeps a put-back for another cause from ending the
  // wait.
  const auto restored = [&] {
    for (const auto& line : logs.messages(LogCategory::screenfit)) {
      if (line.starts_with("screen back to normal (revoked at the Mac)")) return true;
    }
    return false;
  };
  ASSERT_TRUE(runUntil(restored)) << "the put-back never ended";
  EXPECT_THAT(logs.messages(LogCategory::screenfit),
              Contains(HasSubstr("1 virtual display(s) gone after")))
      << "the put-back never saw the virtual display leave the server's list";
  expectAsBefore(before);
}

TEST_F(ScreenFitterOnXorgFitted, TheOwnersReleaseLeavesTheScreenAsItWas) {
  auto released = std::make_shared<std::optional<bool>>();
  fitter->release(owner, mainQueue, [released](bool mine) { *released = mine; });
  ASSERT_TRUE(runUntil([&] { return released->has_value(); }));
  // True tells that the fit belonged to the caller. The wait above has made sure there is a value
  // to read.
  EXPECT_EQ(*released, true);
  expectAsBefore(before);
}

}  // namespace
}  // namespace orva
