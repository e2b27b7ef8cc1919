/*
 * Follows requests for a fit from the asking session to its outcome, and checks what they leave
 * behind: virtual displays, log lines, notifications and transactions. Most tests send requests
 * through the fixture's fitter and move virtual time until the answer comes. Rules that need no
 * displays, such as lingering ids, the refit budget and the outcome of each kind of end, are
 * tested directly on the state and the change's end. Simulated faults and a limited number of
 * spare outputs bring about the failures.
 */
#include <gmock/gmock.h>

#include "displays/screen_fitter.h"
#include "screen_fitter_fixture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Outcome = ScreenFitPolicy::Outcome;

class ScreenFitterRequests : public test::ScreenFitterTest {
 protected:
  std::size_t count(const std::string& line) {
    const auto all = lines();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
  }
  // For lines that carry elapsed times and so cannot be compared whole. Searching backwards from
  // position 0 can match only at the very start of a line.
  std::vector<std::string> linesStartingWith(const std::string& start) {
    std::vector<std::string> found;
    for (const auto& line : lines()) {
      if (line.rfind(start, 0) == 0) found.push_back(line);
    }
    return found;
  }
};

TEST_F(ScreenFitterRequests, TheMainRoadFitsTheMainMonitorToThePhone) {
  // The panel keeps its 982 points of height and takes the shape of the phone on its side: 982 ×
  // 852 / 393 is about 2128.9, and the width comes out as 2128.
  EXPECT_EQ(fit(owner), Outcome::fitted({2128, 982}));

  const auto created = services->createdDescriptors();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].name, "ORVA");
  EXPECT_EQ(created[0].productID, 1u);
  EXPECT_EQ(created[0].serial, 1u);
  EXPECT_EQ(created[0].vendorID, VirtualDisplay::kVendorID);
  EXPECT_TRUE(created[0].hiDPI);
  ASSERT_EQ(created[0].modes.size(), 2u);
  // The first mode is in pixels, twice 2128×982 because the panel runs at scale 2; the second has
  // the same points at one pixel each.
  EXPECT_EQ(created[0].modes[0], (DisplayServices::VirtualMode{4256, 1964, 60}));
  EXPECT_EQ(created[0].modes[1], (DisplayServices::VirtualMode{2128, 982, 60}));
  EXPECT_NEAR(created[0].widthMillimeters, 491.37, 0.01);
  EXPECT_NEAR(created[0].heightMillimeters, 226.75, 0.01);

  const auto all = lines();
  const auto first = std::find_if(all.begin(), all.end(), [](const std::string& line) {
    return line.rfind("making (serial 1): ", 0) == 0;
  });
  ASSERT_NE(first, all.end());
  EXPECT_EQ(*first,
            "making (serial 1): device 393\u00D7852 \u00B7 1 screens \u00B7 "
            "1*(1512\u00D7982@2)\u21922128\u00D7982 \u00B7 skipped none \u00B7 vendors 1:10AC");
  const auto fittedLine = linesStartingWith("fitted 1 screens in ");
  ASSERT_EQ(fittedLine.size(), 1u);
  // The simulation hands out the id, so it is read back instead of being written into the expected
  // lines.
  const auto made = services->virtualDisplays();
  const auto virtualID = made.empty() ? 0u : made.front();
  EXPECT_THAT(fittedLine[0],
              HasSubstr("ms: 1\u21922128\u00D7982 (virtual " + std::to_string(virtualID) + ")"));
  EXPECT_THAT(all, Contains("mirror steps (layout order, all made first): 1\u2192" +
                            std::to_string(virtualID)));
  EXPECT_THAT(linesStartingWith("step 1/1 got in "), ElementsAre(HasSubstr("good")));

  const auto posts = postsSeen();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].name, ScreenFitter::kChanged);
  EXPECT_EQ(posts[0].size, (ScreenFit::Size{2128, 982}));
  std::vector<DisplayAliases::Alias> aliases;
  // The callback writes to a local by reference, so the queue has to be settled before the test
  // goes on to read it.
  fitter->aliases(mainQueue, [&](auto answer) { aliases = std::move(answer); });
  clock->settle();
  EXPECT_THAT(aliases, ElementsAre(DisplayAliases::Alias{virtualID, kBuiltIn, "디스플레이"}))
      << "a monitor the desktop gives no name";
  // The mirroring panel stays listed beside the virtual display, so one fit means two displays.
  EXPECT_EQ(online().size(), 2u);
  EXPECT_TRUE(sleepDelay->held());
}

TEST_F(ScreenFitterRequests, ASecondRequestOfTheSameShapeIsAnsweredWithoutAChange) {
  ASSERT_EQ(fit(owner), Outcome::fitted({2128, 982}));
  const auto transactions = services->completedTransactions().size();
  const auto request = ask(owner);
  // No clock was moved since the request, so a value here means the standing fit answered it.
  ASSERT_TRUE(request->has_value()) << "answered without waiting for virtual time";
  EXPECT_EQ(**request, Outcome::fitted({2128, 982}));
  EXPECT_EQ(services->completedTransactions().size(), transactions);
  EXPECT_EQ(services->createdDescriptors().size(), 1u);
}

TEST_F(ScreenFitterRequests, AnotherShapePutsTheScreenBackThenMakesTheNewFit) {
  ASSERT_EQ(fit(owner), Outcome::fitted({2128, 982}));
  const auto second = fit(owner, {360, 800});
  ASSERT_TRUE(second && std::holds_alternative<Outcome::Fitted>(second->value));
  // 800 / 360 is about 2.22 against 852 / 393 at about 2.17, so the new shape cannot give the old
  // size.
  EXPECT_NE(std::get<Outcome::Fitted>(second->value).size, (ScreenFit::Size{2128, 982}));
  EXPECT_EQ(services->restores(), 1);
  EXPECT_EQ(services->createdDescriptors().size(), 2u);
  EXPECT_EQ(count("fit gave up: the screen kept changing"), 0u);
  // The panel and the second virtual display; a third entry would mean the first one was left
  // behind.
  EXPECT_EQ(online().size(), 2u);
}

struct ShapeCase {
  const char* name;
  ScreenFit::Size device;
  bool usable;
};

class ScreenFitterShapes : public ScreenFitterRequests,
                           public testing::WithParamInterface<ShapeCase> {};

// Both limits are tested at their edge: a short side of 200 passes and 199 does not, and 600 / 200
// is exactly 3 and passes while 601 / 200 is just over. For a refused phone the one log line must
// be the only one, which shows that no making began.
TEST_P(ScreenFitterShapes, RefusesPhonesTooSmallOrTooLong) {
  const auto outcome = fit(owner, GetParam().device);
  const std::string line = "fit of an unusable size " + GetParam().device.description();
  if (GetParam().usable) {
    EXPECT_NE(outcome, Outcome::failed());
    EXPECT_EQ(count(line), 0u);
  } else {
    EXPECT_EQ(outcome, Outcome::failed());
    EXPECT_THAT(lines(), ElementsAre(line));
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenFitterShapes,
                         testing::Values(ShapeCase{"ShortSideUnder200", {199, 600}, false},
                                         ShapeCase{"ThreeToOne", {200, 600}, true},
                                         ShapeCase{"LongerThanThreeToOne", {200, 601}, false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScreenFitterRequests, UnavailableOrBrokenIsUnsupportedBeforeAnythingIsRead) {
  services->setSpareOutputs(0);
  const auto reads = services->layoutReads();
  EXPECT_EQ(fit(owner), Outcome::unsupported());
  // The refusal comes before the layout is read and before the fitter starts listening for sleep.
  EXPECT_EQ(services->layoutReads(), reads);
  EXPECT_EQ(power->starts(), 0);

  services->setSpareOutputs(1);
  // A fit of one display that goes wrong twice switches screen fit off.
  services->setFaults({.virtualDrift = 5});
  EXPECT_EQ(fit(owner), Outcome::failed());
  // One failure alone must leave screen fit on; the second, after the pause, switches it off.
  EXPECT_FALSE(fitter->broken());
  pass(30s);
  EXPECT_EQ(fit(owner), Outcome::failed());
  ASSERT_TRUE(fitter->broken());
  EXPECT_TRUE(logged("a mirror went wrong twice: screen fit off until the app restarts"));
  // From now on the answer is unsupported, as with no spare output, and no longer failed.
  EXPECT_EQ(fit(owner), Outcome::unsupported());
}

TEST(ScreenFitRequests, ALingeringDisplayHoldsFitsBackUntilItIsNoLongerListed) {
  ScreenFitState state;
  state.lingering = {1, 99};
  EXPECT_EQ(state.holdBack(Uptime{}), ScreenFitState::HoldBack::lingering);
  // Takes the ids still listed and keeps the lingering ones among them: of 1 and 99 only 1 stays.
  // The 2 is listed but was never lingering, so it is not added. The time given to holdBack is the
  // same throughout, so the ids alone change its answer.
  state.forgetGone({1, 2});
  EXPECT_EQ(state.lingering, (std::set<std::uint32_t>{1}))
      << "those no longer listed are forgotten";
  EXPECT_EQ(state.holdBack(Uptime{}), ScreenFitState::HoldBack::lingering);
  state.forgetGone({2});
  EXPECT_EQ(state.holdBack(Uptime{}), ScreenFitState::HoldBack::none);
}

TEST_F(ScreenFitterRequests, ALingeringDisplayStillListedFailsTheRequest) {
  fitThroughTheFitter(owner);
  // The removed virtual display stays listed long after the put-back stopped waiting for it.
  services->setFaults({.lingering = 20s});
  auto released = std::make_shared<std::optional<bool>>();
  fitter->release(owner, mainQueue, [released](bool mine) { *released = mine; });
  for (int tenth = 0; tenth < 100 && !released->has_value(); ++tenth) pass(100ms);
  ASSERT_EQ(*released, true);
  ASSERT_TRUE(logged("virtual display still listed 3 s after it was removed (1 of 1)"));
  // Clears the fault for later removals; the display already lingering stays listed, as the next
  // request shows.
  services->setFaults({});

  EXPECT_EQ(fit(owner), Outcome::failed());
  EXPECT_TRUE(logged("the last virtual display is still listed: not fitting"));
  EXPECT_EQ(services->createdDescriptors().size(), 1u) << "no new virtual display";
  pass(20s);
  EXPECT_EQ(fit(owner), Outcome::fitted({2128, 982})) << "no longer listed: forgotten";
}

TEST_F(ScreenFitterRequests, ANewSessionTakesOverAFitWhoseOwnerLeftWhileItWasMade) {
  auto first = ask(owner);
  // The first request has run only as far as it can without time passing, so the owner leaves
  // while the fit is still being made.
  fitter->left(owner);
  auto second = ask(other);
  EXPECT_EQ(answerOf(second), Outcome::fitted({2128, 982}));
  EXPECT_TRUE(logged("fit in the making taken over by a new session"));
  EXPECT_EQ(answerOf(first), Outcome::ended(FitStatus::State::offByMac))
      << "made, but for another session";
  auto mine = std::make_shared<std::optional<bool>>();
  // The release answers true only to the session that holds the fit, which tells who owns it now.
  fitter->release(other, mainQueue, [mine](bool held) { *mine = held; });
  pass(1s);
  EXPECT_EQ(*mine, true) << "the fit is the new session's";
}

TEST_F(ScreenFitterRequests, TheViewedVirtualDisplayCountsAsItsMonitor) {
  ASSERT_EQ(fit(owner), Outcome::fitted({2128, 982}));
  const auto virtualID = services->virtualDisplays().front();
  // The session names the virtual display it sees. It has to be traced back to the panel behind
  // it, so the same shape gets the same fit.
  EXPECT_EQ(answerOf(ask(owner, kPhone, virtualID)), Outcome::fitted({2128, 982}));
}

TEST(ScreenFitRequests, OnlyTheAskedOwnerKeepsItsRefitBudget) {
  const Uuid owner = Uuid::random();
  const Uuid other = Uuid::random();
  ScreenFitState state;
  const auto spent = [&] { state.refitBudget.asks = {Uptime{}}; };
  // One ask is on record before each part, so a size of 1 means the budget was kept and 0 that it
  // was emptied.
  spent();
  state.refitAsked = owner;
  // The owner's request matches the mark: the budget is kept and the mark used up, so the same
  // request repeated below empties it.
  state.requested(owner);
  EXPECT_EQ(state.refitBudget.asks.size(), 1u) << "the refit that was asked for";
  EXPECT_EQ(state.refitAsked, std::nullopt);
  state.requested(owner);
  EXPECT_EQ(state.refitBudget.asks.size(), 0u) << "any later request starts afresh";
  spent();
  state.refitAsked = owner;
  // Another session's request empties the budget but leaves the mark for the owner.
  state.requested(other);
  EXPECT_EQ(state.refitBudget.asks.size(), 0u);
  EXPECT_EQ(state.refitAsked, owner) << "still the owner's to use";
}

struct CoolCase {
  const char* name;
  Duration left;
  bool fits;
};

class ScreenFitterCoolDown : public ScreenFitterRequests,
                             public testing::WithParamInterface<CoolCase> {};

TEST_P(ScreenFitterCoolDown, WaitsOutTenSecondsAtMost) {
  // Both calls run in one turn on the fitter's queue, where no virtual time passes between them.
  // With 12 s left a request is held back; with 9 s it is let through and the rest is waited out
  // before anything is made.
  const auto [hold, rested] = onFitter([&] {
    state.trouble.coolUntil = clock->uptime() + GetParam().left;
    return std::pair(state.holdBack(clock->uptime()), putBack.coolDown(state));
  });
  if (GetParam().fits) {
    EXPECT_EQ(hold, ScreenFitState::HoldBack::none);
    EXPECT_TRUE(logged("resting 9.0 s before making virtual displays"));
    // Exactly the time left, so a rest that ran any longer would not be done below.
    pass(GetParam().left);
    EXPECT_TRUE(rested.isDone());
  } else {
    EXPECT_EQ(hold, ScreenFitState::HoldBack::coolingDown);
  }
}

INSTANTIATE_TEST_SUITE_P(Left, ScreenFitterCoolDown,
                         testing::Values(CoolCase{"TwelveSeconds", 12s, false},
                                         CoolCase{"NineSeconds", 9s, true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ScreenFitterEnds, EachEndOfAChangeMeansAnOutcomeForTheWaitingSession) {
  using End = ScreenFitChangeEnd;
  using Kind = End::Kind;
  using Stop = ScreenFitPolicy::Stop;
  using State = FitStatus::State;
  // An ended outcome without a state is still an answer to the session; the empty entry for a
  // stale end means there is no outcome at all. A fitted end maps to offByMac, which is what the
  // first session hears when another has taken over its fit.
  const std::vector<std::pair<End, std::optional<Outcome>>> table = {
      {End::stopped(Stop::ownerLeft), Outcome::ended(std::nullopt)},
      {End::stopped(Stop::released), Outcome::ended(std::nullopt)},
      {End::stopped(Stop::revoked), Outcome::ended(State::offByMac)},
      {End::stopped(Stop::sleep), Outcome::ended(State::offByMac)},
      {End::stopped(Stop::displayEnded), Outcome::ended(State::failed)},
      {End::of(Kind::fitted), Outcome::ended(State::offByMac)},
      {End::of(Kind::failed), Outcome::failed()},
      {End::of(Kind::restored), Outcome::ended(State::offByMac)},
      {End::of(Kind::stale), std::nullopt},
  };
  for (const auto& [end, outcome] : table) {
    EXPECT_EQ(end.outcome(), outcome)
        << static_cast<int>(end.kind) << " " << static_cast<int>(end.stop);
  }
}

}  // namespace
}  // namespace orva
