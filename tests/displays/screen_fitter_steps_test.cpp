// The making of a fit at its edges: stops at each check point, refusals of the system, displays
// that never come online or land elsewhere, and the pieces the making is built from.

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
using testing::StartsWith;
using Outcome = ScreenFitPolicy::Outcome;
using Stop = ScreenFitPolicy::Stop;
using State = FitStatus::State;
using Step = test::SimulatedDisplayServices::Step;

constexpr std::uint32_t kPanel = 1;            // the fixture's built-in panel, for the tables
constexpr std::uint32_t kFirstVirtual = 1000;  // the simulator's first virtual display

// Adds helpers that halt virtual time at a chosen log line, so that a test can stop the making,
// send the owner away or change the simulator's faults exactly between two steps.
class ScreenFitterSteps : public test::ScreenFitterTest {
 protected:
  // The lines that start with `start`.
  std::vector<std::string> linesStartingWith(const std::string& start) const {
    std::vector<std::string> found;
    for (const auto& line : lines()) {
      // Searching backwards from position 0 can match only at the very start, which makes this a
      // prefix test.
      if (line.rfind(start, 0) == 0) found.push_back(line);
    }
    return found;
  }
  // Lets virtual time pass 10 ms at a time until a line starting with `start` is logged, at most
  // a minute; the fitter stands at that line's moment, before whatever comes after it.
  bool passUntilLogged(const std::string& start) {
    // All lines since the start of the test are searched before any time passes, so a start that
    // was logged earlier returns at once with the clock unmoved. Choose one that is new at this
    // point.
    for (int step = 0; step < 6000; ++step) {
      if (!linesStartingWith(start).empty()) return true;
      pass(10ms);
    }
    return false;
  }
  // Runs an operation of the fitter to its end in virtual time.
  template <class T>
  T runToEnd(std::function<Async<T>()> operation) {
    auto task = onFitter([&] { return operation(); });
    // Stops at the first 10 ms step that finds the task done, so the clock stands at the
    // operation's end, or less than a step after it, and callers can read times from it.
    for (int step = 0; step < 6000 && !task.isDone(); ++step) pass(10ms);
    EXPECT_TRUE(task.isDone());
    return task.result();
  }
  // The fitter names its virtual displays only while a fit stands.
  std::vector<DisplayAliases::Alias> aliases() {
    std::vector<DisplayAliases::Alias> answer;
    // The callback writes to a local by reference, so it has to run before this method returns;
    // settling the clock sees to that without letting time pass.
    fitter->aliases(mainQueue, [&](auto aliases) { answer = std::move(aliases); });
    clock->settle();
    return answer;
  }
  bool fitted() { return !aliases().empty(); }
  // The built-in panel at 1×: the virtual display made for it has one mode, the one it wants.
  void builtInAtOneX() {
    // The panel is replaced under the same id and then named main again. Do this before the
    // request, so that the plan is made from the 1× mode.
    services->removeMonitor(kBuiltIn);
    services->addMonitor({.id = kBuiltIn,
                          .bounds = {0, 0, 1512, 982},
                          .modes = {Sim::mode(11, 1512, 982)},
                          .mode = Sim::mode(11, 1512, 982)});
    services->setMain(kBuiltIn);
  }
  // A second monitor at 2×, whose virtual display needs a mode of its own at its step.
  void addHiDPISideMonitor() {
    services->addMonitor({.id = kSide,
                          .bounds = {1512, 0, 1920, 1080},
                          .modes = {Sim::hiDPIMode(20, 1920, 1080)},
                          .mode = Sim::hiDPIMode(20, 1920, 1080)});
  }
  // Two monitors in scope give a making with two virtual displays and two mirror steps, which
  // leaves moments between them to interrupt.
  void fitEveryMonitor() {
    useScope(ScreenFitter::Scope::everyMonitor);
    addSideMonitor();
  }
};

// --- stops at the check points of the making ---

TEST_F(ScreenFitterSteps, AStopDuringTheCoolDownEndsTheFitBeforeAnyVirtualDisplay) {
  fitThroughTheFitter(owner);
  auto released = std::make_shared<std::optional<bool>>();
  fitter->release(owner, mainQueue, [released](bool mine) { *released = mine; });
  clock->settle();
  ASSERT_EQ(*released, true);
  // The put-back holds new virtual displays back two seconds; spaced 0.8 s, the rest is rested.
  auto request = ask(owner);
  ASSERT_TRUE(passUntilLogged("resting 1.2 s before making virtual displays"));
  // Lands 500 ms into the 1.2 s rest, so the stop meets a making that is waiting and has not yet
  // asked for a display.
  pass(500ms);
  fitter->stopMaking(owner);
  clock->settle();
  // An end without a state: the owner asked for this stop itself, in contrast to sleep or a lost
  // owner after a mirror, which answer offByMac.
  EXPECT_EQ(answerOf(request), Outcome::ended(std::nullopt));
  EXPECT_TRUE(logged("fit stopped before the virtual displays were made (released)"));
  EXPECT_EQ(services->createdDescriptors().size(), 1u) << "only the first fit's";
  EXPECT_THAT(online(), ElementsAre(kBuiltIn));
  EXPECT_FALSE(fitted());
}

TEST_F(ScreenFitterSteps, AStopWhileSpacingTheSecondVirtualDisplayRemovesTheFirstAgain) {
  fitEveryMonitor();
  auto request = ask(owner);
  // The first display is online and the second is still waiting out its 0.8 s from that step, so
  // one display exists that has to be removed again.
  ASSERT_TRUE(passUntilLogged("virtual display 1/2 online after "));
  fitter->stopMaking(owner);
  clock->settle();
  EXPECT_EQ(answerOf(request), Outcome::ended(std::nullopt));
  EXPECT_TRUE(logged("fit stopped between virtual displays: removed again (released)"));
  EXPECT_EQ(services->createdDescriptors().size(), 1u) << "the second is never asked for";
  EXPECT_THAT(services->virtualDisplays(), IsEmpty());
  EXPECT_THAT(online(), ElementsAre(kBuiltIn, kSide));
  EXPECT_EQ(services->restores(), 0) << "nothing was mirrored";
}

TEST_F(ScreenFitterSteps, TheOwnerLeavingBeforeTheFirstMirrorStopsTheFit) {
  auto request = ask(owner);
  // The virtual display exists but mirrors nothing yet. Up to this point a departed owner ends the
  // making, and removing the display is the whole cleanup.
  ASSERT_TRUE(passUntilLogged("virtual display 1/1 online after "));
  fitter->left(owner);
  clock->settle();
  EXPECT_EQ(answerOf(request), Outcome::ended(std::nullopt));
  EXPECT_TRUE(logged("fit stopped before mirror step 1/1: virtual displays removed (ownerLeft)"));
  EXPECT_THAT(services->completedTransactions(), IsEmpty());
  EXPECT_THAT(services->virtualDisplays(), IsEmpty());
  EXPECT_EQ(services->restores(), 0);
}

TEST_F(ScreenFitterSteps, TheOwnerLeavingAfterAMirrorStillGetsTheFitMadeForTenSeconds) {
  fitEveryMonitor();
  auto request = ask(owner);
  // One monitor is already mirrored, so leaving no longer cuts the making short: step 2/2 still
  // runs and the fit stands for whoever may take it over.
  ASSERT_TRUE(passUntilLogged("step 1/2 got in "));
  fitter->left(owner);
  clock->settle();
  EXPECT_EQ(answerOf(request), Outcome::ended(State::offByMac)) << "made, but for nobody";
  EXPECT_TRUE(
      logged("fitted, but the owner left meanwhile: back in 10 s unless a session takes it over"));
  EXPECT_THAT(linesStartingWith("step 2/2 got in "), ElementsAre(HasSubstr("good")));
  EXPECT_TRUE(fitted());
  EXPECT_EQ(services->virtualDisplays().size(), 2u);

  // The ten seconds of grace run out here. The last step lies far more than 0.8 s back by then, so
  // the put-back has no spacing to wait out and reports 0 ms.
  pass(10s);
  pass(800ms);
  EXPECT_FALSE(fitted());
  EXPECT_TRUE(logged(
      "screen back to normal (phone did not come back) in 0 ms \u00B7 2 virtual displays gone"));
  EXPECT_THAT(online(), ElementsAre(kBuiltIn, kSide));
}

TEST_F(ScreenFitterSteps, SleepDuringTheLastPauseChecksTheFitThenPutsTheScreenBack) {
  auto request = ask(owner);
  ASSERT_TRUE(passUntilLogged("step 1/1 got in "));
  // The last mirror is done but the fit is not yet announced. Sleep here does not skip the final
  // check; it turns a good result into a put-back instead of a "fitted" line.
  power->send(PowerEvents::Kind::willSleep, clock->uptime());
  clock->settle();
  EXPECT_EQ(answerOf(request), Outcome::ended(State::offByMac));
  const auto all = lines();
  const auto checked = std::find_if(all.begin(), all.end(), [](const std::string& line) {
    return line.rfind("mirrored 1 screens (", 0) == 0;
  });
  const auto stopped = std::find(all.begin(), all.end(),
                                 "fitted, but stopped meanwhile (sleep): putting the screen back");
  ASSERT_NE(checked, all.end()) << "the final check still runs";
  ASSERT_NE(stopped, all.end());
  // Both iterators point into the same copy of the log, so comparing them compares the order in
  // which the lines were written.
  EXPECT_LT(checked, stopped);
  EXPECT_THAT(linesStartingWith("fitted 1 screens"), IsEmpty());
  EXPECT_THAT(online(), ElementsAre(kBuiltIn));
  EXPECT_EQ(services->restores(), 1);
  EXPECT_FALSE(fitted());
  // The delay that holds sleep back has to be let go once the screen is back, even though this fit
  // was never announced as fitted.
  EXPECT_FALSE(sleepDelay->held());
}

TEST_F(ScreenFitterSteps, ADisplayChangeDuringTheMakingIsLookedAtOnceAfterIt) {
  auto request = ask(owner);
  ASSERT_TRUE(passUntilLogged("mirror steps "));
  bus->post({.name = DisplayWatch::kChanged, .object = {}, .userInfo = {}});
  clock->settle();
  ASSERT_TRUE(passUntilLogged("step 1/1 got in "));
  // A second notice, after the mirror step and with a display in its list. Both notices together
  // lead to one look after the making, and that look carries empty lists, not the 7 given here.
  bus->post({.name = DisplayWatch::kChanged,
             .object = {},
             .userInfo = {{"added", std::vector<std::uint32_t>{7}},
                          {"removed", std::vector<std::uint32_t>{}}}});
  clock->settle();
  EXPECT_THAT(linesStartingWith("displays changed"), IsEmpty()) << "not while making";
  EXPECT_EQ(answerOf(request), Outcome::fitted({2128, 982}));
  pass(2s);
  EXPECT_THAT(linesStartingWith("displays changed"),
              ElementsAre("displays changed (+[] \u2212[]): as made"));
  const auto all = lines();
  const auto fittedLine = std::find_if(all.begin(), all.end(), [](const std::string& line) {
    return line.rfind("fitted 1 screens", 0) == 0;
  });
  const auto changedLine =
      std::find(all.begin(), all.end(), "displays changed (+[] \u2212[]): as made");
  // Found in one copy of the log, so the earlier position is the earlier line: the fit is
  // announced first, then the change is looked at.
  EXPECT_LT(fittedLine, changedLine) << "looked at once the making has ended";
}

// --- the virtual displays of a fit of several ---

TEST_F(ScreenFitterSteps, ARefusedFirstDisplayLeavesOneSlotAndOneStep) {
  fitEveryMonitor();
  services->setFaults({.refuseCreate = true});
  auto request = ask(owner);
  ASSERT_TRUE(passUntilLogged("virtual display 1/2 refused "));
  // The fault is lifted as soon as the first display is refused, so the second one is made
  // normally and the fit goes on with a single monitor.
  services->setFaults({});
  const auto outcome = answerOf(request);
  ASSERT_TRUE(outcome && std::holds_alternative<Outcome::Fitted>(outcome->value));
  EXPECT_TRUE(logged(
      "virtual display 1/2 refused 2128\u00D7982 for display 1: that monitor stays as it is"));
  // The displays were counted by monitors, 1/2 and 2/2, but the mirror steps are counted by the
  // displays really made. With the built-in panel's refused, only monitor 2 is mirrored and its
  // step is 1/1.
  EXPECT_THAT(linesStartingWith("mirror steps (layout order, all made first): "),
              ElementsAre("mirror steps (layout order, all made first): 2\u2192" +
                          std::to_string(kFirstVirtual)));
  EXPECT_THAT(linesStartingWith("step 2/2"), IsEmpty());
  EXPECT_THAT(linesStartingWith("step 1/1 got in "), ElementsAre(HasSubstr("good")));
  const auto fittedAliases = aliases();
  ASSERT_EQ(fittedAliases.size(), 1u) << "one slot";
  EXPECT_EQ(fittedAliases[0].physicalID, kSide);
}

TEST_F(ScreenFitterSteps, ADisplayNeverOnlineFailsRemovesTheOthersAndHoldsFitsBack) {
  fitEveryMonitor();
  auto request = ask(owner);
  ASSERT_TRUE(passUntilLogged("virtual display 1/2 online after "));
  // Set only after the first display is online, so the failure hits the second and leaves the
  // first to be cleaned up with it.
  services->setFaults({.neverOnline = true});
  ASSERT_TRUE(passUntilLogged("virtual display never came online"));
  const Uptime gaveUp = clock->uptime();
  EXPECT_EQ(answerOf(request), Outcome::failed());
  EXPECT_TRUE(logged("virtual display never came online: no new one for 30 s"));
  EXPECT_THAT(services->virtualDisplays(), IsEmpty());
  EXPECT_EQ(services->restores(), 0);
  EXPECT_FALSE(fitter->broken()) << "a display that never came online is not a mirror gone wrong";
  EXPECT_FALSE(fitted());

  services->setFaults({});
  // Reckoned from the moment of giving up, because waiting for the answer may have moved the
  // clock. Eleven of the thirty seconds are left, more than a request will wait out, so it is
  // refused.
  pass(gaveUp + 19s - clock->uptime());
  EXPECT_EQ(fit(owner), Outcome::failed());
  EXPECT_TRUE(logged("a mirror or a virtual display just went wrong: not fitting yet"));
  // Still the two from the failed making: the refused request asked for no new display.
  EXPECT_EQ(services->createdDescriptors().size(), 2u);
  pass(gaveUp + 30s - clock->uptime());
  EXPECT_EQ(fit(owner), Outcome::fitted({2128, 982})) << "held back thirty seconds";
}

TEST_F(ScreenFitterSteps, ADisplayNeverOnlineCountsNoMirrorTroubleAndCoolsThirtySeconds) {
  addSideMonitor();
  // The same failure as in the test before, made on the parts, where the cool-down and the count
  // of mirrors gone wrong can be read from the state.
  auto making = makeOnParts(owner, false);
  ASSERT_TRUE(passUntilLogged("virtual display 1/2 online after "));
  services->setFaults({.neverOnline = true});
  ASSERT_TRUE(passUntilLogged("virtual display never came online"));
  const Uptime gaveUp = clock->uptime();
  for (int step = 0; step < 1000 && !making.isDone(); ++step) pass(10ms);
  ASSERT_TRUE(making.isDone());
  EXPECT_EQ(making.result(), ScreenFitChangeEnd::of(ScreenFitChangeEnd::Kind::failed));
  const auto trouble = onFitter([&] { return state.trouble; });
  // Removing the displays afterwards must not shorten the hold: it still ends thirty seconds after
  // giving up.
  EXPECT_EQ(trouble.coolUntil, gaveUp + 30s);
  EXPECT_EQ(trouble.wrongSingles, 0);
  EXPECT_FALSE(partsOwner.broken);
  EXPECT_THAT(services->virtualDisplays(), IsEmpty());
  EXPECT_EQ(services->restores(), 0);
}

// A request that arrives during the cool-down after a failure, with the time left and whether it
// is rested through or refused.
struct HeldBackCase {
  const char* name;
  Duration left;  // of the cool-down, when the next request comes
  bool fits;
};

class ScreenFitterHeldBack : public ScreenFitterSteps,
                             public testing::WithParamInterface<HeldBackCase> {};

TEST_P(ScreenFitterHeldBack, AfterADisplayNeverCameOnlineARequestWaitsOutTenSecondsAtMost) {
  services->setFaults({.neverOnline = true});
  auto first = ask(owner);
  ASSERT_TRUE(passUntilLogged("virtual display never came online"));
  const Uptime gaveUp = clock->uptime();
  EXPECT_EQ(answerOf(first), Outcome::failed());
  services->setFaults({});

  // Moves to the point where exactly the given time is left: with 12 s left that is 18 s after
  // giving up, with 9 s left it is 21 s.
  pass(gaveUp + 30s - GetParam().left - clock->uptime());
  auto second = ask(owner);
  if (GetParam().fits) {
    // The whole nine seconds are rested. The last step is long past, so no spacing is taken off
    // first, unlike the 1.2 s left of two seconds right after a put-back.
    EXPECT_TRUE(logged("resting 9.0 s before making virtual displays"));
    EXPECT_EQ(answerOf(second), Outcome::fitted({2128, 982}));
  } else {
    EXPECT_EQ(answerOf(second), Outcome::failed());
    EXPECT_TRUE(logged("a mirror or a virtual display just went wrong: not fitting yet"));
    EXPECT_THAT(linesStartingWith("resting "), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Left, ScreenFitterHeldBack,
                         testing::Values(HeldBackCase{"TwelveSeconds", 12s, false},
                                         HeldBackCase{"NineSeconds", 9s, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// --- the steps ---

struct OwnModeCase {
  const char* name;
  bool builtInAtOneX;
  std::vector<std::string> ownChanges;
  std::vector<std::vector<Step>> transactions;
  std::string mirrored;  // how the mirror line starts: the mode change is spaced from the mirror
};

class ScreenFitterOwnMode : public ScreenFitterSteps,
                            public testing::WithParamInterface<OwnModeCase> {};

// Each transaction is a step of its own and waits 800 ms. A display already in the wanted mode
// needs just the mirror, 800 ms; one in another mode needs a mode change first, 1600 ms in all.
TEST_P(ScreenFitterOwnMode, OnlyAVirtualDisplayInAnotherModeGetsAModeOfItsOwn) {
  if (GetParam().builtInAtOneX) builtInAtOneX();
  EXPECT_EQ(fit(owner), Outcome::fitted({2128, 982}));
  EXPECT_EQ(linesStartingWith("step 1/1: virtual display"), GetParam().ownChanges);
  EXPECT_EQ(services->completedTransactions(), GetParam().transactions);
  EXPECT_THAT(linesStartingWith("mirrored 1 screens"),
              ElementsAre(StartsWith(GetParam().mirrored)));
}

// For a 2× panel the virtual display comes up in its doubled mode, 4256×1964, and is switched to
// 2128×982 before it is mirrored. The mirror and the move of the virtual display to 0,0 share one
// transaction.
INSTANTIATE_TEST_SUITE_P(
    Modes, ScreenFitterOwnMode,
    testing::Values(OwnModeCase{"AlreadyInTheWantedMode",
                                true,
                                {},
                                {{{Step::Kind::mirror, kPanel, kFirstVirtual, 0, 0},
                                  {Step::Kind::origin, kFirstVirtual, 0, 0, 0}}},
                                "mirrored 1 screens (800 ms, "},
                    OwnModeCase{
                        "InAnotherMode",
                        false,
                        {"step 1/1: virtual display 1000 mode 4256\u00D71964 (4256 px, id 10001) "
                         "\u2192 2128\u00D7982 (2128 px, id 10002) (own change)"},
                        {{{Step::Kind::mode, kFirstVirtual, 10002, 0, 0}},
                         {{Step::Kind::mirror, kPanel, kFirstVirtual, 0, 0},
                          {Step::Kind::origin, kFirstVirtual, 0, 0, 0}}},
                        "mirrored 1 screens (1600 ms, "}),
    [](const auto& test) { return std::string(test.param.name); });

// A fault of the simulator, the log line it has to produce and the number of restores its cleanup
// takes.
struct RefusalCase {
  const char* name;
  bool twoMonitors;  // the built-in at 1×, a side monitor at 2×: only step 2 changes a mode
  test::SimulatedDisplayServices::Faults faults;
  std::string line;
  int restores;  // none while nothing mirrors yet: only the virtual displays go
};

class ScreenFitterRefusals : public ScreenFitterSteps,
                             public testing::WithParamInterface<RefusalCase> {};

TEST_P(ScreenFitterRefusals, ARefusedModeOrMirrorTurnsScreenFitOffAndCleansUp) {
  if (GetParam().twoMonitors) {
    useScope(ScreenFitter::Scope::everyMonitor);
    builtInAtOneX();
    addHiDPISideMonitor();
  }
  // Noted before the fit, so that the comparison after the cleanup covers the side monitor as well
  // when there is one.
  const auto monitors = online();
  services->setFaults(GetParam().faults);
  EXPECT_EQ(fit(owner), Outcome::failed());
  EXPECT_TRUE(logged(GetParam().line));
  EXPECT_TRUE(fitter->broken());
  EXPECT_EQ(services->restores(), GetParam().restores);
  EXPECT_THAT(services->virtualDisplays(), IsEmpty());
  EXPECT_EQ(online(), monitors);
  EXPECT_FALSE(fitted());

  // With the faults gone, only the broken mark can still turn the request down, and the answer
  // changes from failed to unsupported.
  services->setFaults({});
  EXPECT_EQ(fit(owner), Outcome::unsupported()) << "until the program restarts";
}

// The error numbers 42 and 43 come back unchanged in the log. A mode refused at step 1 needs no
// restore, at step 2 the first monitor is already mirrored and needs one, and a refused mirror is
// followed by a restore even at the first step.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ScreenFitterRefusals,
    testing::Values(
        RefusalCase{"ModeAtTheOnlyStep",
                    false,
                    {.refuseMode = 42},
                    "mode change refused at step 1/1: 42 \u2014 screen fit off until the app "
                    "restarts",
                    0},
        RefusalCase{"ModeAtTheSecondStep",
                    true,
                    {.refuseMode = 42},
                    "mode change refused at step 2/2: 42 \u2014 screen fit off until the app "
                    "restarts",
                    1},
        RefusalCase{"Mirror",
                    false,
                    {.refuseMirror = 43},
                    "mirror refused at step 1/1: 43 \u2014 screen fit off until the app restarts",
                    1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScreenFitterSteps, AStopAfterTheOwnModeChangeRemovesTheVirtualDisplays) {
  auto request = ask(owner);
  ASSERT_TRUE(passUntilLogged("step 1/1: virtual display "));
  // The one transaction is the change of mode on the virtual display. It leaves the real monitor
  // alone, so the stop that follows needs no restore, and the count below stays at one.
  ASSERT_EQ(services->completedTransactions().size(), 1u) << "the mode is changed";
  fitter->stopMaking(owner);
  clock->settle();
  EXPECT_EQ(answerOf(request), Outcome::ended(std::nullopt));
  EXPECT_TRUE(logged("fit stopped before mirror step 1/1: virtual displays removed (released)"));
  EXPECT_THAT(linesStartingWith("step 1/1 asks"), IsEmpty());
  EXPECT_EQ(services->completedTransactions().size(), 1u);
  EXPECT_THAT(services->virtualDisplays(), IsEmpty());
  EXPECT_EQ(services->restores(), 0);
}

TEST_F(ScreenFitterSteps, AMasterPlacedElsewhereIsWrongAndPutsEverythingBack) {
  // Makes the virtual display land five points to the right of where it was put, so the mirror
  // itself succeeds and only the check of the layout finds it wrong.
  services->setFaults({.virtualDrift = 5});
  EXPECT_EQ(fit(owner), Outcome::failed());
  EXPECT_THAT(
      linesStartingWith("step 1/1 got in "),
      ElementsAre(HasSubstr(": WRONG: virtual 1000 at 5,0 (asked 0,0) \u00B7 at 1000@5,0")));
  EXPECT_TRUE(
      logged("mirror went wrong at step 1/1 (virtual 1000 at 5,0 (asked 0,0)): putting "
             "everything back (1 virtual displays)"));
  EXPECT_EQ(services->restores(), 1);
  EXPECT_THAT(online(), ElementsAre(kBuiltIn));
  EXPECT_FALSE(fitter->broken()) << "once is not twice";
  // The fault is lifted first, so the second failure can come only from the hold after the first.
  services->setFaults({});
  EXPECT_EQ(fit(owner), Outcome::failed()) << "held back after going wrong";
  EXPECT_TRUE(logged("a mirror or a virtual display just went wrong: not fitting yet"));
}

TEST_F(ScreenFitterSteps, AMasterPlacedElsewhereCountsOneTroubleAndCoolsThirtySeconds) {
  services->setFaults({.virtualDrift = 5});
  auto making = makeOnParts(owner);
  for (int step = 0; step < 6000 && !making.isDone(); ++step) pass(10ms);
  ASSERT_TRUE(making.isDone());
  EXPECT_EQ(making.result(), ScreenFitChangeEnd::of(ScreenFitChangeEnd::Kind::failed));
  const auto [trouble, lastStep] =
      onFitter([&] { return std::pair(state.trouble, state.lastStep); });
  EXPECT_EQ(trouble.wrongSingles, 1);
  ASSERT_TRUE(lastStep.has_value());
  // The put-back stamps the last step and a cool-down of its own of two seconds; the thirty for a
  // mirror gone wrong run from the same stamp and replace it.
  EXPECT_EQ(trouble.coolUntil, *lastStep + 30s);
  EXPECT_FALSE(partsOwner.broken);
  EXPECT_EQ(services->restores(), 1);
}

// --- creating one virtual display (the virtual maker) ---

class ScreenFitterCreating : public ScreenFitterSteps {
 protected:
  using MadeVirtual = ScreenFitVirtualMaker::MadeVirtual;
  static constexpr ScreenFit::Size kSize{1512, 982};

  // Calls the virtual maker directly, without a plan or a mirror. The original is at scale 2, so
  // the display asked for is a HiDPI one with two modes, and a slot for it is added to the state.
  MadeVirtual make(std::int64_t index, std::int64_t count, std::uint32_t serial = 1,
                   double hertz = 60) {
    const DisplayArranger::Original original{.points = kSize, .scale = 2, .refreshRate = hertz};
    return runToEnd<MadeVirtual>([&, original] {
      return virtuals.makeVirtual(state, kBuiltIn, index, count, kSize, original, serial, 1);
    });
  }
};

// The index counts from zero, while the name and the product id count from one; the first display
// carries the name without a number.
struct NameCase {
  const char* name;
  std::int64_t index;
  std::string displayName;
  std::uint32_t productID;
};

class ScreenFitterNames : public ScreenFitterCreating,
                          public testing::WithParamInterface<NameCase> {};

TEST_P(ScreenFitterNames, DescribesTheDisplayFromItsIndexAndTheMonitorsMode) {
  // Three displays are announced but just one is made, so the log says "/3" while one slot stands.
  // The 120 Hz given here must not reach the modes.
  EXPECT_EQ(make(GetParam().index, 3, 7, 120), MadeVirtual::made);
  const auto created = services->createdDescriptors();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].name, GetParam().displayName);
  EXPECT_EQ(created[0].productID, GetParam().productID);
  EXPECT_EQ(created[0].serial, 7u);
  EXPECT_TRUE(created[0].hiDPI);
  // The doubled mode comes first, 2 × 1512 by 2 × 982, then the plain one.
  EXPECT_THAT(created[0].modes, ElementsAre(DisplayServices::VirtualMode{3024, 1964, 60},
                                            DisplayServices::VirtualMode{1512, 982, 60}))
      << "60 Hz whatever the monitor runs at";
  // The millimetres follow from the size in points at 110 to the inch: 1512 / 110 × 25.4 is
  // 349.13, and 982 / 110 × 25.4 is 226.75.
  EXPECT_NEAR(created[0].widthMillimeters, 349.13, 0.01);
  EXPECT_NEAR(created[0].heightMillimeters, 226.75, 0.01);
  // The new display comes up at 1512,0, directly to the right of the panel, which is 1512 points
  // wide.
  EXPECT_TRUE(logged("virtual display " + std::to_string(GetParam().index + 1) +
                     "/3 online after 0 ms: 1000 for 1 at 1000@1512,0 (p" +
                     std::to_string(GetParam().productID) + " s7)"));
  const auto slots = onFitter([&] { return state.slots; });
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].virtualID, kFirstVirtual);
  EXPECT_EQ(slots[0].size, kSize);
}

INSTANTIATE_TEST_SUITE_P(Indexes, ScreenFitterNames,
                         testing::Values(NameCase{"First", 0, "ORVA", 1},
                                         NameCase{"Third", 2, "ORVA 3", 3}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScreenFitterCreating, ARefusalKeepsTheSlotsAndReleasesTheToken) {
  const auto standing = standFit(owner);
  services->setFaults({.refuseCreate = true});
  // Uses up the spacing after the standing fit, so the refused request is made without a wait.
  pass(1s);
  EXPECT_EQ(make(0, 1), MadeVirtual::refused);
  EXPECT_TRUE(logged(
      "virtual display 1/1 refused 1512\u00D7982 for display 1: that monitor stays as it is"));
  const auto [slots, released, lastStep, tokens] = onFitter(
      [&] { return std::tuple(state.slots, state.released, state.lastStep, state.tokens); });
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].virtualID, standing);
  // The count of tokens equals the last one handed out, which went to the refused display. It
  // alone is released, and the standing slot keeps its own.
  EXPECT_THAT(released, ElementsAre(tokens));
  // A refusal counts as a step too, so whatever comes next is spaced from it.
  EXPECT_EQ(lastStep, clock->uptime());
}

// A cool-down already running when the display fails to appear, and the time that is left of the
// hold after giving up.
struct NeverOnlineCase {
  const char* name;
  std::optional<Duration> coolUntilAhead;  // set before, from the start; none: not set
  Duration expectedAfterGivingUp;
};

class ScreenFitterNeverOnline : public ScreenFitterCreating,
                                public testing::WithParamInterface<NeverOnlineCase> {};

TEST_P(ScreenFitterNeverOnline, KeepsTheSlotAndHoldsNewDisplaysBackThirtySeconds) {
  const Uptime start = clock->uptime();
  if (GetParam().coolUntilAhead) {
    onFitter([&] {
      state.trouble.coolUntil = start + *GetParam().coolUntilAhead;
      return 0;
    });
  }
  services->setFaults({.neverOnline = true});
  EXPECT_EQ(make(0, 1), MadeVirtual::neverOnline);
  const Uptime gaveUp = clock->uptime();
  // Three seconds in every case, even with a cool-down set 60 s ahead: makeVirtual does not wait
  // that out itself. Sixty looks in that time are one every 50 ms.
  EXPECT_EQ(gaveUp - start, 3s) << "sixty looks";
  EXPECT_TRUE(logged("virtual display never came online: no new one for 30 s"));
  const auto [slots, trouble] = onFitter([&] { return std::pair(state.slots, state.trouble); });
  // The slot of the missing display stays in the state, so that the cleanup afterwards can still
  // find and remove it.
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].virtualID, kFirstVirtual);
  EXPECT_EQ(trouble.coolUntil, gaveUp + GetParam().expectedAfterGivingUp);
}

// Giving up lengthens a hold but does not shorten one. At 3 s, a hold set for 10 s has 7 s left
// and becomes 30 s, while one set for 60 s has 57 s left and stays.
INSTANTIATE_TEST_SUITE_P(Holds, ScreenFitterNeverOnline,
                         testing::Values(NeverOnlineCase{"NoneBefore", std::nullopt, 30s},
                                         NeverOnlineCase{"AShorterOneBefore", 10s, 30s},
                                         NeverOnlineCase{"ALaterOneBefore", 60s, 57s}),
                         [](const auto& test) { return std::string(test.param.name); });

// Displays of our vendor that are still listed, whether a slot accounts for the first of them, and
// the two serials that may then be used.
struct SerialsCase {
  const char* name;
  std::vector<std::uint32_t> listedSerials;  // of displays of our vendor still listed
  bool firstHeld;                            // a slot holds the first of them
  std::vector<std::uint32_t> free;
};

class ScreenFitterSerials : public ScreenFitterSteps,
                            public testing::WithParamInterface<SerialsCase> {};

TEST_P(ScreenFitterSerials, SkipsSerialsOfOurDisplaysNoSlotHolds) {
  std::uint32_t id = 50;
  for (const auto serial : GetParam().listedSerials) {
    // The ids count up from 50 and each display lies 982 points below the one before, the first at
    // y 982 just under the panel, so none of them overlap.
    services->addMonitor({.id = id,
                          .bounds = {0, 982.0 * (id - 49), 800, 600},
                          .modes = {Sim::mode(id * 10, 800, 600)},
                          .mode = Sim::mode(id * 10, 800, 600),
                          .vendor = VirtualDisplay::kVendorID,
                          .serial = serial});
    ++id;
  }
  const auto free = onFitter([&] {
    if (GetParam().firstHeld) {
      // Its virtual id 50 is that of the first display added, which makes that display's serial 1
      // one that a slot holds.
      state.slots.push_back({.physicalID = kBuiltIn,
                             .original = {},
                             .size = {},
                             .physicalName = {},
                             .virtualID = 50,
                             .holder = std::make_shared<ScreenFitState::Holder>(),
                             .token = 1});
    }
    return state.freeSerials(2, parts.screens());
  });
  EXPECT_EQ(free, GetParam().free);
}

// With 1 and 3 left over, the first two free serials are 2 and 4. Once a slot holds the display
// with serial 1, that serial may be used again, and 3 is not reached for the two wanted.
INSTANTIATE_TEST_SUITE_P(Listed, ScreenFitterSerials,
                         testing::Values(SerialsCase{"None", {}, false, {1, 2}},
                                         SerialsCase{"LeftOneAndThree", {1, 3}, false, {2, 4}},
                                         SerialsCase{"OneOfThemInASlot", {1, 3}, true, {1, 2}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScreenFitterSteps, TheMakingLineMarksWhatIsUnknownSkippedAndLeftOut) {
  ScreenFitPlan plan;
  plan.basis = {kBuiltIn, kSide, 3};
  plan.order = {kBuiltIn, kSide};
  plan.key =
      ScreenFitPolicy::Key(std::vector<ScreenFitPolicy::Key::Target>{{kBuiltIn, {2128, 982}}});
  plan.skipped = {{3, ScreenFitPlan::Nothing::shapesMatch}, {4, ScreenFitPlan::Nothing::mirrored}};
  // Only the built-in panel has an original and a target. Display 2 is in the order without
  // either, so its size, its scale and its target are printed as "?", 0 and "?".
  const std::map<std::uint32_t, DisplayArranger::Original> originals{
      {kBuiltIn, {.points = {1512, 982}, .scale = 2, .refreshRate = 60}}};
  const std::string plans =
      "device 393\u00D7852 \u00B7 3 screens \u00B7 1*(1512\u00D7982@2)\u21922128\u00D7982 "
      "\u00B7 2(?@0)\u2192? \u00B7 skipped 3 shape matches, 4 mirrored by the user";

  // The vendors are those of the displays really listed, just the panel here, although the plan
  // names displays 2, 3 and 4 too.
  EXPECT_EQ(onFitter([&] { return maker.describe(state, plan, originals, kPhone); }),
            plans + " \u00B7 vendors 1:10AC");

  services->addMonitor({.id = 50,
                        .bounds = {1512, 0, 800, 600},
                        .modes = {Sim::mode(500, 800, 600)},
                        .mode = Sim::mode(500, 800, 600),
                        .vendor = VirtualDisplay::kVendorID});
  // The part about displays left out appears only when there are some, unlike the skipped ones,
  // which are written as "none" when the list is empty.
  plan.leftovers = {50};
  EXPECT_EQ(onFitter([&] { return maker.describe(state, plan, originals, kPhone); }),
            plans + " \u00B7 left out 50 \u00B7 vendors 1:10AC 50:5E29");

  plan.skipped.clear();
  EXPECT_THAT(onFitter([&] { return maker.describe(state, plan, originals, kPhone); }),
              HasSubstr(" \u00B7 skipped none \u00B7 "));
}

// --- settling (the mirror step), stale changes, trouble and stops (the way out) ---

TEST_F(ScreenFitterSteps, SettlingAnswersAtTheFirstGoodLookOrAfterFortyLooks) {
  const auto virtualID = standFit(owner);
  const auto good = runToEnd<ScreenFitMirrorStep::Settling>([&] {
    return mirrorStep.settled({{kBuiltIn, virtualID}}, {virtualID}, kBuiltIn);
  });
  EXPECT_EQ(good.verdict, ScreenFitCheck::Verdict::ok());
  EXPECT_EQ(good.milliseconds, 0);

  const auto reads = services->layoutReads();
  // Display 77 does not exist, so no look can be good. Forty looks over 2000 ms are one every 50
  // ms, and each reads the layout at least once.
  const auto never = runToEnd<ScreenFitMirrorStep::Settling>([&] {
    return mirrorStep.settled({{kBuiltIn, 77}}, {77}, kBuiltIn);
  });
  EXPECT_NE(never.verdict, ScreenFitCheck::Verdict::ok());
  EXPECT_EQ(never.milliseconds, 2000);
  EXPECT_GE(services->layoutReads() - reads, 40);
}

// What had happened when the monitors changed, whether a stop arrives during the cleanup, and the
// end and the restores that follow.
struct StaleCase {
  const char* name;
  bool mirroredAny;
  bool stopMeanwhile;
  ScreenFitChangeEnd end;
  int restores;
};

class ScreenFitterStale : public ScreenFitterSteps,
                          public testing::WithParamInterface<StaleCase> {};

TEST_P(ScreenFitterStale, CleansUpThenPlansAgainUnlessStopped) {
  // A fit in the making with its virtual display made.
  onFitter([&] {
    // The request carries the key of the real plan, which puts the policy into the making; without
    // that, the later cancelMaking would have nothing to cancel.
    const auto key = currentPlan(kPhone).plan.key;
    EXPECT_TRUE(key.has_value());
    state.policy.request(owner, key);
    return 0;
  });
  const DisplayArranger::Original original{.points = {1512, 982}, .scale = 2, .refreshRate = 60};
  ASSERT_EQ(runToEnd<ScreenFitVirtualMaker::MadeVirtual>([&] {
              return virtuals.makeVirtual(state, kBuiltIn, 0, 1, {2128, 982}, original, 1, 1);
            }),
            ScreenFitVirtualMaker::MadeVirtual::made);

  auto task = onFitter([&] {
    // A step stamped now makes the cleanup wait 800 ms, which opens a gap for the stop to arrive
    // at 400 ms, halfway through.
    state.lastStep = clock->uptime();  // the cleanup waits out its spacing
    return wayOut.stale(state, "display 2 is gone", GetParam().mirroredAny);
  });
  pass(400ms);
  if (GetParam().stopMeanwhile) {
    onFitter([&] { return state.policy.cancelMaking(owner); });
  }
  pass(400ms);
  ASSERT_TRUE(task.isDone());
  // A stop that came during the cleanup wins over "stale", because planning again would make a fit
  // that its owner has given up.
  EXPECT_EQ(task.result(), GetParam().end);
  EXPECT_TRUE(logged("the monitors changed before the mirror (display 2 is gone): planning again"));
  EXPECT_EQ(services->restores(), GetParam().restores);
  EXPECT_THAT(services->virtualDisplays(), IsEmpty());
  EXPECT_EQ(onFitter([&] { return state.policy.phase; }), ScreenFitPolicy::Phase::idle());
}

// The restore depends on the flag handed to stale, not on the simulated layout, where nothing is
// mirrored in any of the three cases.
INSTANTIATE_TEST_SUITE_P(
    Ends, ScreenFitterStale,
    testing::Values(StaleCase{"NothingMirrored", false, false,
                              ScreenFitChangeEnd::of(ScreenFitChangeEnd::Kind::stale), 0},
                    StaleCase{"SomethingMirrored", true, false,
                              ScreenFitChangeEnd::of(ScreenFitChangeEnd::Kind::stale), 1},
                    StaleCase{"StoppedMeanwhile", false, true,
                              ScreenFitChangeEnd::stopped(Stop::released), 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScreenFitterSteps, ASingleDisplayGoingWrongTwiceTurnsScreenFitOff) {
  standFit(owner);
  // The empty list of problems is what the log prints as "(none)".
  runToEnd<ScreenFitChangeEnd>([&] { return wayOut.wentWrong(state, "step 1/1", {}); });
  auto [trouble, lastStep] = onFitter([&] { return std::pair(state.trouble, state.lastStep); });
  EXPECT_EQ(trouble.wrongSingles, 1);
  EXPECT_EQ(trouble.coolUntil, *lastStep + 30s);
  EXPECT_FALSE(partsOwner.broken);
  EXPECT_TRUE(
      logged("mirror went wrong at step 1/1 (none): putting everything back (1 virtual displays)"));

  onFitter([&] {
    // Only the policy starts afresh, so that a second fit can stand; the count in state.trouble
    // carries over and reaches two with the next failure.
    state.policy = ScreenFitPolicy{};
    return 0;
  });
  standFit(owner);
  runToEnd<ScreenFitChangeEnd>([&] { return wayOut.wentWrong(state, "the final check", {}); });
  EXPECT_EQ(onFitter([&] { return state.trouble.wrongSingles; }), 2);
  EXPECT_TRUE(partsOwner.broken);
  EXPECT_TRUE(logged("a mirror went wrong twice: screen fit off until the app restarts"));
}

TEST_F(ScreenFitterSteps, SeveralDisplaysGoingWrongHoldFitsBackFiveSecondsAndNeverBreak) {
  onFitter([&] {
    // One failure is already on the books, so if a fit of several displays were counted as well,
    // it would make two and turn screen fit off.
    state.trouble.wrongSingles = 1;
    return 0;
  });
  const DisplayArranger::Original original{.points = {1512, 982}, .scale = 2, .refreshRate = 60};
  // Two slots are enough to make this a fit of several, even though both displays are made for the
  // same panel. They get serials 1 and 2.
  for (std::int64_t index = 0; index < 2; ++index) {
    runToEnd<ScreenFitVirtualMaker::MadeVirtual>([&] {
      return virtuals.makeVirtual(state, kBuiltIn, index, 2, {2128, 982}, original,
                                  static_cast<std::uint32_t>(index + 1), 1);
    });
  }
  runToEnd<ScreenFitChangeEnd>([&] { return wayOut.wentWrong(state, "step 2/2", {}); });
  const auto [trouble, lastStep] =
      onFitter([&] { return std::pair(state.trouble, state.lastStep); });
  EXPECT_EQ(trouble.wrongSingles, 1);
  // Five seconds from the put-back's step, in place of the thirty after a single display went
  // wrong.
  EXPECT_EQ(trouble.coolUntil, *lastStep + 5s);
  EXPECT_FALSE(partsOwner.broken);
  EXPECT_TRUE(
      logged("mirror went wrong at step 2/2 (none): putting everything back (2 virtual displays)"));
  EXPECT_THAT(lines(), Not(Contains(HasSubstr("went wrong twice"))));
  EXPECT_THAT(services->virtualDisplays(), IsEmpty());
}

// Whether a monitor was mirrored when the stop came, which decides both the wording of the log
// line and whether the arrangement is restored.
struct MidwayCase {
  const char* name;
  bool mirrored;
  std::string line;
  int restores;
};

class ScreenFitterMidway : public ScreenFitterSteps,
                           public testing::WithParamInterface<MidwayCase> {};

TEST_P(ScreenFitterMidway, RemovesTheVirtualDisplaysOrPutsTheScreenBack) {
  const auto virtualID = standFit(owner);
  ScreenFitCheck::Pairs pairs;
  // The pairs tell stoppedMidway what is mirrored so far. Empty means that removing the virtual
  // displays is enough; one pair means that the screen has to be put back.
  if (GetParam().mirrored) pairs[kBuiltIn] = virtualID;
  const auto end = runToEnd<ScreenFitChangeEnd>(
      [&] { return wayOut.stoppedMidway(state, pairs, "before mirror step 2/2"); });
  // The policy holds no stop here, so the reason falls back to ownerLeft.
  EXPECT_EQ(end, ScreenFitChangeEnd::stopped(Stop::ownerLeft));
  EXPECT_TRUE(logged(GetParam().line));
  EXPECT_EQ(services->restores(), GetParam().restores);
  EXPECT_THAT(services->virtualDisplays(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ScreenFitterMidway,
    testing::Values(
        MidwayCase{"NoneMirrored", false,
                   "fit stopped before mirror step 2/2: virtual displays removed (ownerLeft)", 0},
        MidwayCase{"SomeMirrored", true,
                   "fit stopped before mirror step 2/2: screen put back (ownerLeft)", 1}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace orva
