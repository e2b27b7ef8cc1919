/*
 * Puts fits on simulated displays in virtual time, by two roads. A request made with ask goes to a
 * real fitter, and its answer is collected while the clock is moved on; standFit and makeOnParts
 * work on the test's own state instead, on the fitter's queue. On that second road the policy's
 * effects pass through PartsOwner, which needs its watcher and performer attached first.
 * Notifications are gathered under a lock, and TearDown runs the clock out before the observers
 * go.
 */
#include "screen_fitter_fixture.h"

#include <algorithm>

#include "displays/uncut_pause.h"

namespace orva::test {

using namespace std::chrono_literals;

// The whole batch is recorded before the performer runs, so effects from a nested call would come
// after it in the list.
void PartsOwner::perform(const ScreenFitPolicy::Effects& effects) {
  for (const auto& effect : effects) {
    performed.push_back(effect);
  }
  performer_->perform(state_, effects);
}

void PartsOwner::changeEnded() {
  // Without the flag the end of a change touches nothing.
  if (state_.recheckDisplays) watcher_->displaysChanged(state_, {}, {});
}

std::function<void()> PartsOwner::whenEnded(std::int64_t serial, std::int64_t token) {
  // A display the test's state still holds may end after the test; nothing hears it then.
  return [this, alive = std::weak_ptr<bool>(alive_), serial, token] {
    // Tested here before the queue member is read, and again on the queue, because the owner may
    // go away between the call and its turn there.
    if (alive.expired()) return;
    queue_->async([this, alive, serial, token] {
      if (!alive.expired()) watcher_->displayEnded(state_, serial, token);
    });
  };
}

void PartsOwner::resumeAfter(double seconds, std::function<void()> work) {
  UncutPause::wait(seconds, queue_, std::move(work));
}

ScreenFitterTest::ScreenFitterTest() {
  // The watcher and performer are built with a reference to the owner, so the owner exists first
  // and holds null pointers to them until this line.
  partsOwner.attach(watcher, performer);
  services->addMonitor({.id = kBuiltIn,
                        .bounds = {0, 0, 1512, 982},
                        .modes = {Sim::hiDPIMode(10, 1512, 982), Sim::mode(11, 1512, 982)},
                        .mode = Sim::hiDPIMode(10, 1512, 982)});
  services->setMain(kBuiltIn);
  useScope(ScreenFitter::Scope::mainOnly);
  for (const char* name : {ScreenFitter::kChanged, ScreenFitter::kRevokedAtMac,
                           ScreenFitter::kEnded, ScreenFitter::kRefitNeeded}) {
    observations_.push_back(bus->observe(name, [this](const Notification& notification) {
      FitterPost post{.name = notification.name,
                      .size = std::nullopt,
                      .session = std::nullopt,
                      .state = std::nullopt,
                      .onMainQueue = mainQueue->isCurrent(),
                      .hadObject = notification.object.has_value()};
      // The pointer form of any_cast gives null for another type, so a field stays empty instead
      // of throwing. hadObject still tells an object of an unexpected type from none at all.
      if (const auto* size = std::any_cast<ScreenFit::Size>(&notification.object))
        post.size = *size;
      if (const auto* session = std::any_cast<Uuid>(&notification.object)) post.session = *session;
      if (const auto state = notification.userInfo.find("state");
          state != notification.userInfo.end()) {
        if (const auto* value = std::any_cast<std::uint8_t>(&state->second)) post.state = *value;
      }
      // Observers write here while the test's thread may read the list.
      std::lock_guard guard(postsLock_);
      posts_.push_back(post);
    }));
  }
}

void ScreenFitterTest::useFitter(ScreenFitter::Scope scope,
                                 std::shared_ptr<PowerEvents> powerEvents,
                                 std::shared_ptr<SleepDelay> delay) {
  // The observers listen on the bus by name, so they also hear a fitter made later in place of
  // this one.
  fitter = ScreenFitter::make({
      .queue = fitterQueue,
      .displayQueue = mainQueue,
      .displays = services,
      .bus = bus,
      .displayWatch = watch,
      .power = std::move(powerEvents),
      .sleepDelay = std::move(delay),
      .scope = scope,
  });
}

std::shared_ptr<std::optional<ScreenFitPolicy::Outcome>> ScreenFitterTest::ask(
    const Uuid& who, ScreenFit::Size device, std::optional<std::uint32_t> viewing) {
  auto answer = std::make_shared<std::optional<ScreenFitPolicy::Outcome>>();
  fitter->fit(who, viewing, device, mainQueue,
              [answer](ScreenFitPolicy::Outcome outcome) { *answer = outcome; });
  // Runs what is ready without moving the clock: an answer present on return needed no virtual
  // time.
  clock->settle();
  return answer;
}

std::optional<ScreenFitPolicy::Outcome> ScreenFitterTest::answerOf(
    const std::shared_ptr<std::optional<ScreenFitPolicy::Outcome>>& request) {
  for (int tenth = 0; tenth < 600 && !request->has_value(); ++tenth) pass(100ms);
  return *request;
}

void ScreenFitterTest::TearDown() {
  // Whatever still waits (a put-back's pauses, an owner's grace) runs out, so no coroutine
  // outlives the test holding the fitter.
  clock->advance(10min);
  // The advance may have queued more work; it has to run while the fixture still exists.
  clock->settle();
  // Cleared on the queue the bus was made with, so no observer is halfway through there.
  mainQueue->sync([this] { observations_.clear(); });
}

std::uint32_t ScreenFitterTest::fitThroughTheFitter(const Uuid& who) {
  EXPECT_EQ(fit(who), ScreenFitPolicy::Outcome::fitted({2128, 982}));
  const auto made = services->virtualDisplays();
  return made.empty() ? 0 : made.back();
}

// Does the maker's work by hand in one run on the fitter's queue. The order matters: frames are
// saved before the screens are rearranged, and the policy hears of the fit only once the state
// describes it.
std::uint32_t ScreenFitterTest::standFit(const Uuid& who, ScreenFit::Size device) {
  return onFitter([&] {
    const auto current = currentPlan(device);
    EXPECT_TRUE(current.plan.key.has_value()) << "nothing to fit";
    const auto key = *current.plan.key;
    const auto request = state.policy.request(who, key);
    // Throws unless the policy answers that a fit is to be made, so the policy must be free to
    // start one.
    const auto serial = std::get<ScreenFitPolicy::Answer::Make>(request.answer.value).serial;
    partsOwner.perform(request.effects);

    const DisplayArranger arranger(services);
    for (const auto& screen : arranger.layoutScreens({})) {
      state.framesBefore[screen.id] = screen.old;
    }
    const auto& target = key.targets.front();
    const auto original = current.originals.at(target.display);
    const auto token = ++state.tokens;
    // For the phone on the built-in panel the target is 2128×982 at scale 2: 4256×1964 pixels,
    // HiDPI, and 2128 × 25.4 / 110, about 491.37, millimeters wide.
    const VirtualDisplay::Settings settings{
        .name = "ORVA",
        .widthPixels = static_cast<std::uint32_t>(target.size.width * original.scale),
        .heightPixels = static_cast<std::uint32_t>(target.size.height * original.scale),
        .refreshRate = 60,
        .hiDPI = original.scale >= 2,
        .widthMillimeters = target.size.width * 25.4 / 110,
        .heightMillimeters = target.size.height * 25.4 / 110,
        .productID = 1,
        .serial = 1,
    };
    auto holder = std::make_shared<ScreenFitState::Holder>();
    holder->value =
        VirtualDisplay::make(services, settings, mainQueue, partsOwner.whenEnded(serial, token));
    const std::uint32_t virtualID = holder->value->displayID();
    const auto frame = ScreenFitLayout::Rect{0, 0, target.size.width, target.size.height};
    const auto mirrored = arranger.mirror({target.display, virtualID}, {{virtualID, frame}},
                                          arranger.hiDPIMode(virtualID, target.size));
    EXPECT_TRUE(std::holds_alternative<DisplayArranger::Mirrored>(mirrored));

    state.slots.push_back({.physicalID = target.display,
                           .original = original,
                           .size = target.size,
                           .physicalName = "Built-in Retina Display",
                           .virtualID = virtualID,
                           .holder = holder,
                           .token = token});
    // These screens were read before the virtual display existed, so its id enters the expectation
    // through the pair alone.
    state.expectation = ScreenFitExpectation(current.screens, {{target.display, virtualID}});
    state.planned = current.plan;
    state.fittedDevice = device;
    state.lastStep = clock->uptime();
    const auto made = state.policy.made(true);
    partsOwner.perform(std::get<ScreenFitPolicy::Made::Fitted>(made.value).effects);
    return virtualID;
  });
}

Async<ScreenFitChangeEnd> ScreenFitterTest::makeOnParts(const Uuid& who, bool mainOnly) {
  return onFitter([&] {
    auto current = state.plan(kPhone, parts.screens(), mainOnly);
    const auto request = state.policy.request(who, current.plan.key);
    partsOwner.perform(request.effects);
    const auto* make = std::get_if<ScreenFitPolicy::Answer::Make>(&request.answer.value);
    EXPECT_NE(make, nullptr) << "the policy would make nothing";
    // The expectation above does not end the test, so an empty task is returned rather than a null
    // answer read.
    if (!make) return Async<ScreenFitChangeEnd>{};
    // Copied before the plan is moved into the maker's arguments below.
    state.planned = current.plan;
    state.change =
        maker.make(state, ScreenFitMaker::Making{.serial = make->serial,
                                                 .plan = std::move(current.plan),
                                                 .originals = std::move(current.originals),
                                                 .screens = std::move(current.screens),
                                                 .only = current.only,
                                                 .device = kPhone});
    return state.change;
  });
}

void ScreenFitterTest::addSideMonitor() {
  // Starts at x 1512, the right edge of the built-in panel, so the two touch without overlapping.
  services->addMonitor({.id = kSide,
                        .bounds = {1512, 0, 1920, 1080},
                        .modes = {Sim::mode(20, 1920, 1080)},
                        .mode = Sim::mode(20, 1920, 1080)});
}

std::vector<std::uint32_t> ScreenFitterTest::online() {
  std::vector<std::uint32_t> ids;
  // A failed reading gives an empty list, the same as no displays.
  if (const auto layout = services->layout()) {
    for (const auto& display : layout->displays) ids.push_back(display.id);
  }
  return ids;
}

bool ScreenFitterTest::logged(const std::string& line) const {
  const auto all = lines();
  return std::find(all.begin(), all.end(), line) != all.end();
}

std::vector<FitterPost> ScreenFitterTest::postsSeen() {
  // Settled before the lock is taken, because the observers that run meanwhile need the same lock.
  clock->settle();
  std::lock_guard guard(postsLock_);
  return posts_;
}

}  // namespace orva::test
