/*
 * Checks the fit policy as a state machine without side effects of its own: an event goes in, an
 * answer or a list of effects comes out, and the policy's fields keep the rest. A fit goes from
 * idle to making to fitted, then through restoring back to idle, while owner, stop, timer and
 * serial tell who holds it, why it should end, which grace timer counts and which fit it is. The
 * tables check single events between hand-built states, the sequences drive chains of events, and
 * the last tests pin texts and the status a phone hears.
 */
#include "displays/screen_fit_policy.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

#include "displays/screen_fit_printers.h"

namespace orva {
namespace {

using Policy = ScreenFitPolicy;
using Key = Policy::Key;
using Phase = Policy::Phase;
using Stop = Policy::Stop;
using Reason = Policy::Reason;
using Effect = Policy::Effect;
using Effects = Policy::Effects;
using Answer = Policy::Answer;
using Made = Policy::Made;
using Outcome = Policy::Outcome;
using State = FitStatus::State;

// Display 3 appears twice, so the sort has to be stable: 30x30 was given before 31x31 and stays
// there. Giving those two the other way round makes an unequal key, while the order of different
// displays makes no difference.
TEST(ScreenFitPolicyKey, KeepsTargetsInAscendingDisplayOrderStably) {
  const Key key({{3, {30, 30}}, {1, {10, 10}}, {3, {31, 31}}, {2, {20, 20}}});

  const std::vector<Key::Target> expected{
      {1, {10, 10}}, {2, {20, 20}}, {3, {30, 30}}, {3, {31, 31}}};
  EXPECT_EQ(key.targets, expected);
  EXPECT_EQ(key, Key({{2, {20, 20}}, {3, {30, 30}}, {1, {10, 10}}, {3, {31, 31}}}));
  EXPECT_NE(key, Key({{2, {20, 20}}, {3, {31, 31}}, {1, {10, 10}}, {3, {30, 30}}}));
}

// The fallback is the first target after sorting, display 4 with 2128x982, not display 7 that was
// listed first. An empty key has no first target and gives 0x0.
TEST(ScreenFitPolicyKey, SizeForADisplayFallsBackToTheFirstTarget) {
  const Key key({{7, {2342, 1080}}, {4, {2128, 982}}});

  EXPECT_EQ(key.size(7), (ScreenFit::Size{2342, 1080}));
  EXPECT_EQ(key.size(4), (ScreenFit::Size{2128, 982}));
  EXPECT_EQ(key.size(9), (ScreenFit::Size{2128, 982})) << "not a target";
  EXPECT_EQ(key.size(std::nullopt), (ScreenFit::Size{2128, 982}));
  EXPECT_EQ(Key{}.size(4), (ScreenFit::Size{0, 0}));
  EXPECT_EQ(Key{}.size(std::nullopt), (ScreenFit::Size{0, 0}));
}

// ---- Sessions and fits used throughout ----

Uuid session(std::uint8_t number) {
  // The bytes start at zero and only the last one depends on the number, so equal numbers give
  // equal ids: session(2) built again in a test equals kB.
  Uuid::Storage bytes{};
  bytes[0] = 0xA0;
  bytes[15] = number;
  return Uuid(bytes);
}

// Constants at namespace scope are initialised from top to bottom within a file, and the row
// tables further down copy these sessions and the keys, so they must stay above the tables.
const Uuid kA = session(1);
const Uuid kB = session(2);

// Two monitors; the laptop (1) is the first target whatever order the plan gathered them in.
const Key kKey({{2, {2342, 1080}}, {1, {2128, 982}}});
// Size of display 1, the first target of kKey after sorting, and so the size that a finished fit
// announces.
constexpr ScreenFit::Size kFirstSize{2128, 982};
// Shares display 1 with kKey, but at another size and without display 2. Sharing a display is not
// enough: a standing fit is kept only for an equal key.
const Key kOtherKey(std::vector<Key::Target>{{1, {2342, 1080}}});

Policy idle() { return {}; }

// Serial 1 stands for the first fit made. Owner and stop are separate arguments because the rows
// combine them freely; a fit whose owner left has no owner and Stop::ownerLeft.
Policy makingFor(std::optional<Uuid> owner, std::optional<Stop> stop = std::nullopt) {
  return {.phase = Phase::making(kKey), .owner = owner, .serial = 1, .stop = stop};
}

// timer is the token being waited for and timers the counter it was drawn from. Events that clear
// timer leave timers as it was, so the next token differs from the old one and a late expiry can
// be told apart.
Policy fittedBy(std::optional<Uuid> owner, std::optional<std::int64_t> timer = std::nullopt) {
  return {.phase = Phase::fitted(kKey),
          .owner = owner,
          .serial = 1,
          .timer = timer,
          .timers = timer.value_or(0)};
}

// Putting a fit back drops its owner and timer at once, but the serial stays.
Policy restoring() { return {.phase = Phase::restoring(), .serial = 1}; }

// Small edits of a state, for the state an event leaves behind.
Policy with(Policy policy, const std::function<void(Policy&)>& change) {
  change(policy);
  return policy;
}

// ---- The transition table, one row per rule ----

using Result = std::variant<Policy::RequestResult, Policy::ReleaseResult, bool, Effects, Made>;
using Event = std::function<Result(Policy&)>;

// The lambdas of these event builders capture by copy, since the rows store them and run them long
// after the arguments are gone. Wrapping what the policy returns in Result gives events with
// different return types one signature.
Event request(Uuid by, std::optional<Key> key) {
  return [=](Policy& p) { return Result(p.request(by, key)); };
}
Event release(Uuid by) {
  return [=](Policy& p) { return Result(p.release(by)); };
}
Event cancelMaking(Uuid by) {
  return [=](Policy& p) { return Result(p.cancelMaking(by)); };
}
Event left(Uuid session) {
  return [=](Policy& p) { return Result(p.left(session)); };
}
Event revokeAtMac() {
  return [](Policy& p) { return Result(p.revokeAtMac()); };
}
Event willSleep() {
  return [](Policy& p) { return Result(p.willSleep()); };
}
Event displayEnded(std::int64_t serial) {
  return [=](Policy& p) { return Result(p.displayEnded(serial)); };
}
Event timerFired(std::int64_t token) {
  return [=](Policy& p) { return Result(p.timerFired(token)); };
}
Event proceed(bool mirrored) {
  return [=](Policy& p) { return Result(p.proceed(mirrored)); };
}
Event made(bool mirrored) {
  return [=](Policy& p) { return Result(p.made(mirrored)); };
}
Event restored() {
  return [](Policy& p) { return Result(p.restored()); };
}
Event changedUnderFit() {
  return [](Policy& p) { return Result(p.changedUnderFit()); };
}
Event giveUp(Reason reason) {
  return [=](Policy& p) { return Result(p.giveUp(reason)); };
}

// A list of effects left out means that the event must produce none, and the comparison checks
// that too.
Result answered(Answer answer, Effects effects = {}) {
  return Policy::RequestResult{std::move(answer), std::move(effects)};
}
Result released(bool mine, Effects effects = {}) {
  return Policy::ReleaseResult{mine, std::move(effects)};
}
// Names the Effects alternative of the variant, which a bare {} in a row would not do.
Result effects(Effects list) { return list; }

struct Row {
  const char* name;
  Policy before;
  Event event;
  Result result;
  // Compared as a whole, so a row also fails when an event touches a field it should have left
  // alone.
  Policy after;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
std::string rowName(const testing::TestParamInfo<Row>& info) { return info.param.name; }

class ScreenFitPolicyTransition : public testing::TestWithParam<Row> {};

TEST_P(ScreenFitPolicyTransition, AnswersAndLeavesTheState) {
  const auto& row = GetParam();
  // Works on a copy, because the row is const and the event changes the policy in place.
  Policy policy = row.before;
  // Two variants are equal only if they hold the same alternative, so the kind of result is
  // checked along with its value.
  EXPECT_EQ(row.event(policy), row.result);
  EXPECT_EQ(policy, row.after);
}

// The rows fix which rule wins. A departed session is refused even though the key it asks for
// stands. While a fit is being made the answer is busy, except that a request for the same key
// takes over a fit whose owner left, provided the policy is not asleep. On a standing fit an equal
// key hands it over, telling the previous owner or cancelling the grace timer; any other key, or
// none, puts it back and answers busy, so the session has to ask again. Only an idle policy that
// is awake starts a making.
const Row kRequestRows[] = {
    {"RequestFromADepartedSessionIsRefused",
     with(fittedBy(kA), [](Policy& p) { p.departed = {kB}; }), request(kB, kKey),
     answered(Answer::refused()), with(fittedBy(kA), [](Policy& p) { p.departed = {kB}; })},
    {"RequestForTheFitALeaverLeftInTheMakingTakesItOver", makingFor(std::nullopt, Stop::ownerLeft),
     request(kB, kKey), answered(Answer::takenOver()), makingFor(kB)},
    {"RequestWhileMakingIsBusy", makingFor(kA), request(kB, kKey), answered(Answer::busy()),
     makingFor(kA)},
    {"RequestForALeaversFitWhileGoingToSleepIsBusy",
     with(makingFor(std::nullopt, Stop::ownerLeft), [](Policy& p) { p.asleep = true; }),
     request(kB, kKey), answered(Answer::busy()),
     with(makingFor(std::nullopt, Stop::ownerLeft), [](Policy& p) { p.asleep = true; })},
    {"RequestForAnotherKeyThanALeaversIsBusy", makingFor(std::nullopt, Stop::ownerLeft),
     request(kB, kOtherKey), answered(Answer::busy()), makingFor(std::nullopt, Stop::ownerLeft)},
    {"RequestForAReleasedFitInTheMakingIsBusy", makingFor(std::nullopt, Stop::released),
     request(kB, kKey), answered(Answer::busy()), makingFor(std::nullopt, Stop::released)},
    {"RequestForTheStandingKeyTakesItFromItsOwner", fittedBy(kA), request(kB, kKey),
     answered(Answer::fitted(kKey), {Effect::tell(kA, State::offByMac)}), fittedBy(kB)},
    {"RequestForTheStandingKeyByItsOwnerKeepsIt", fittedBy(kA), request(kA, kKey),
     answered(Answer::fitted(kKey)), fittedBy(kA)},
    {"RequestForALeaversStandingKeyCancelsItsTimer", fittedBy(std::nullopt, 3), request(kB, kKey),
     answered(Answer::fitted(kKey), {Effect::cancelTimer()}),
     with(fittedBy(kB), [](Policy& p) { p.timers = 3; })},
    {"RequestForAnotherKeyPutsTheFitBackToRefit", fittedBy(kA), request(kB, kOtherKey),
     answered(Answer::busy(), {Effect::tell(kA, State::offByMac), Effect::restore(Reason::refit)}),
     restoring()},
    {"RequestWithoutKeyPutsALeaversFitBack", fittedBy(std::nullopt, 3), request(kB, std::nullopt),
     answered(Answer::busy(), {Effect::cancelTimer(), Effect::restore(Reason::shapesMatch)}),
     with(restoring(), [](Policy& p) { p.timers = 3; })},
    {"RequestWithoutKeyWhenIdleIsNothing", idle(), request(kA, std::nullopt),
     answered(Answer::nothing()), idle()},
    {"RequestWithKeyWhileAsleepIsRefused", with(idle(), [](Policy& p) { p.asleep = true; }),
     request(kA, kKey), answered(Answer::refused()),
     with(idle(), [](Policy& p) { p.asleep = true; })},
    {"RequestWithKeyWhenIdleMakesTheNextSerial",
     with(idle(),
          [](Policy& p) {
            // Serial 4 must become 5, and the stop left from an earlier fit must be gone
            // afterwards; otherwise the new fit would be stopped before it had begun.
            p.serial = 4;
            p.stop = Stop::released;
          }),
     request(kA, kKey),
     answered(Answer::make(5)),
     {.phase = Phase::making(kKey), .owner = kA, .serial = 5}},
    {"RequestWhileRestoringIsBusy", restoring(), request(kA, kKey), answered(Answer::busy()),
     restoring()},
};

// Only the owner can release. During the making nothing can be put back yet, so the release clears
// the owner and records a stop that the maker meets later; on a standing fit it asks for the
// restore at once. In the restoring and idle rows the owner is set by hand to show that the phase
// decides there, not the owner field. cancelMaking acts during the making only and leaves a
// standing fit alone.
const Row kReleaseRows[] = {
    {"ReleaseBySomeoneElseIsNotTheirs", fittedBy(kA), release(kB), released(false), fittedBy(kA)},
    {"ReleaseOfAFitWithoutOwnerIsNotTheirs", fittedBy(std::nullopt, 1), release(kA),
     released(false), fittedBy(std::nullopt, 1)},
    {"ReleaseWhileMakingRecordsTheStop", makingFor(kA), release(kA), released(true),
     makingFor(std::nullopt, Stop::released)},
    {"ReleaseWhileMakingReplacesALeaversStop", makingFor(kA, Stop::ownerLeft), release(kA),
     released(true), makingFor(std::nullopt, Stop::released)},
    {"ReleaseOfAStandingFitPutsItBack", fittedBy(kA), release(kA),
     released(true, {Effect::restore(Reason::turnedOff)}), restoring()},
    {"ReleaseWhileRestoringIsNotTheirs", with(restoring(), [](Policy& p) { p.owner = kA; }),
     release(kA), released(false), with(restoring(), [](Policy& p) { p.owner = kA; })},
    {"ReleaseWhenIdleIsNotTheirs", with(idle(), [](Policy& p) { p.owner = kA; }), release(kA),
     released(false), with(idle(), [](Policy& p) { p.owner = kA; })},
    {"CancelMakingByTheOwnerRecordsTheStop", makingFor(kA), cancelMaking(kA), true,
     makingFor(std::nullopt, Stop::released)},
    {"CancelMakingBySomeoneElseDoesNothing", makingFor(kA), cancelMaking(kB), false, makingFor(kA)},
    {"CancelMakingOfAStandingFitDoesNothing", fittedBy(kA), cancelMaking(kA), false, fittedBy(kA)},
};

// Each departure is noted in departed, whoever owns the fit. ownerLeft is the soft stop: it is
// recorded only where no hard stop such as sleep is already there. Leaving a standing fit keeps it
// and starts a 10 s timer under the next token, here 3 because timers stood at 2.
const Row kLeftRows[] = {
    {"LeavingWhileMakingStopsAsOwnerLeft", makingFor(kA), left(kA), effects({}),
     with(makingFor(std::nullopt, Stop::ownerLeft), [](Policy& p) { p.departed = {kA}; })},
    {"LeavingWhileMakingNeverHidesAHardStop", makingFor(kA, Stop::sleep), left(kA), effects({}),
     with(makingFor(std::nullopt, Stop::sleep), [](Policy& p) { p.departed = {kA}; })},
    {"LeavingAStandingFitStartsTheNextTimer", with(fittedBy(kA), [](Policy& p) { p.timers = 2; }),
     left(kA), effects({Effect::startTimer(3, 10)}),
     with(fittedBy(std::nullopt, 3), [](Policy& p) { p.departed = {kA}; })},
    {"LeavingSomeoneElsesFitIsOnlyNoted", fittedBy(kA), left(kB), effects({}),
     with(fittedBy(kA), [](Policy& p) { p.departed = {kB}; })},
    {"LeavingWhenIdleIsOnlyNoted", idle(), left(kA), effects({}),
     with(idle(), [](Policy& p) { p.departed = {kA}; })},
};

// Revoking a standing fit with an owner only asks that owner to turn it off, and the fit keeps
// standing until something else ends it; with no owner to ask, it is put back directly. Sleep does
// not ask: it tells the owner and restores. It also sets asleep in every phase, even where there
// is no fit to end, because later requests with a key depend on that flag.
const Row kMacRows[] = {
    {"RevokeWhileMakingRecordsTheStop", makingFor(kA), revokeAtMac(), effects({}),
     makingFor(std::nullopt, Stop::revoked)},
    {"RevokeOfAnOwnedFitAsksTheOwner", fittedBy(kA), revokeAtMac(),
     effects({Effect::askToTurnOff(kA)}), fittedBy(kA)},
    {"RevokeOfALeaversFitPutsItBack", fittedBy(std::nullopt, 1), revokeAtMac(),
     effects({Effect::cancelTimer(), Effect::restore(Reason::revoked)}),
     with(restoring(), [](Policy& p) { p.timers = 1; })},
    {"RevokeWhenIdleDoesNothing", idle(), revokeAtMac(), effects({}), idle()},
    {"RevokeWhileRestoringDoesNothing", restoring(), revokeAtMac(), effects({}), restoring()},
    {"SleepWhileMakingRecordsTheStop", makingFor(kA), willSleep(), effects({}),
     with(makingFor(std::nullopt, Stop::sleep), [](Policy& p) { p.asleep = true; })},
    {"SleepTellsTheOwnerAndPutsTheFitBack", fittedBy(kA), willSleep(),
     effects({Effect::tell(kA, State::offByMac), Effect::restore(Reason::sleep)}),
     with(restoring(), [](Policy& p) { p.asleep = true; })},
    {"SleepPutsALeaversFitBack", fittedBy(std::nullopt, 1), willSleep(),
     effects({Effect::cancelTimer(), Effect::restore(Reason::sleep)}),
     with(restoring(),
          [](Policy& p) {
            // The timer itself is cancelled and cleared, while the counter keeps its 1 for the
            // next token to build on.
            p.asleep = true;
            p.timers = 1;
          })},
    {"SleepWhenIdleIsOnlyNoted", idle(), willSleep(), effects({}),
     with(idle(), [](Policy& p) { p.asleep = true; })},
    {"SleepWhileRestoringIsOnlyNoted", restoring(), willSleep(), effects({}),
     with(restoring(), [](Policy& p) { p.asleep = true; })},
};

// The serial ties the event to one fit. The states here carry serial 1, so a display ending with
// serial 0 belongs to an earlier fit and must not disturb this one. A matching serial still does
// nothing once the fit is restoring or idle, as the end of the display is then part of taking the
// fit down.
const Row kDisplayEndedRows[] = {
    {"EndOfAnEarlierFitsDisplayChangesNothing", fittedBy(kA), displayEnded(0), effects({}),
     fittedBy(kA)},
    {"EndWhileMakingRecordsTheStop", makingFor(kA), displayEnded(1), effects({}),
     makingFor(std::nullopt, Stop::displayEnded)},
    {"EndOfAStandingFitTellsTheOwnerItFailed", fittedBy(kA), displayEnded(1),
     effects({Effect::tell(kA, State::failed), Effect::restore(Reason::displayEnded)}),
     restoring()},
    {"EndOfALeaversFitPutsItBack", fittedBy(std::nullopt, 1), displayEnded(1),
     effects({Effect::cancelTimer(), Effect::restore(Reason::displayEnded)}),
     with(restoring(), [](Policy& p) { p.timers = 1; })},
    {"EndWhileRestoringDoesNothing", restoring(), displayEnded(1), effects({}), restoring()},
    {"EndWhenIdleDoesNothing", with(idle(), [](Policy& p) { p.serial = 1; }), displayEnded(1),
     effects({}), with(idle(), [](Policy& p) { p.serial = 1; })},
};

// A token acts only if it equals the one waited for: with timer at 2, token 1 is a late expiry and
// even leaves the field alone. A matching token is used up in any case, but it puts the fit back
// only if the fit stands and nobody owns it.
const Row kTimerRows[] = {
    {"TimerWithoutATimerDoesNothing", fittedBy(std::nullopt), timerFired(1), effects({}),
     fittedBy(std::nullopt)},
    {"TimerOfAnOlderTokenDoesNothing", fittedBy(std::nullopt, 2), timerFired(1), effects({}),
     fittedBy(std::nullopt, 2)},
    {"TimerOutsideAStandingFitIsForgotten",
     with(makingFor(kA),
          [](Policy& p) {
            // The token matches here but the phase does not, so timer is cleared with no effect
            // while timers keeps its 1.
            p.timer = 1;
            p.timers = 1;
          }),
     timerFired(1), effects({}), with(makingFor(kA), [](Policy& p) { p.timers = 1; })},
    {"TimerOfAFitTakenOverIsForgotten", with(fittedBy(kB), [](Policy& p) { p.timer = 1; }),
     timerFired(1), effects({}), fittedBy(kB)},
    {"TimerOfALeaversFitPutsItBack", fittedBy(std::nullopt, 1), timerFired(1),
     effects({Effect::restore(Reason::phoneGone)}),
     with(restoring(), [](Policy& p) { p.timers = 1; })},
};

// The maker calls proceed between its steps and made at the end. Without a stop it goes on.
// ownerLeft lets it go on only once something is mirrored, because a fit that far along is worth
// keeping for a takeover; a hard stop ends it either way. Ending on a stop moves the phase to
// restoring but keeps the stop, so the reason can still be read. made(false) needs no restore,
// since nothing was mirrored, and goes straight to idle.
const Row kMakerRows[] = {
    {"ProceedWhenNotMakingIsNo", fittedBy(kA), proceed(true), false, fittedBy(kA)},
    {"ProceedWithoutStopIsYes", makingFor(kA), proceed(false), true, makingFor(kA)},
    {"ProceedForALeaverOnceMirroredIsYes", makingFor(std::nullopt, Stop::ownerLeft), proceed(true),
     true, makingFor(std::nullopt, Stop::ownerLeft)},
    {"ProceedForALeaverBeforeMirroringStops", makingFor(std::nullopt, Stop::ownerLeft),
     proceed(false), false,
     with(makingFor(std::nullopt, Stop::ownerLeft),
          [](Policy& p) { p.phase = Phase::restoring(); })},
    {"ProceedAfterAHardStopStops", makingFor(std::nullopt, Stop::revoked), proceed(true), false,
     with(makingFor(std::nullopt, Stop::revoked), [](Policy& p) { p.phase = Phase::restoring(); })},
    {"MadeWhenNotMakingIsNotMaking", fittedBy(kA), made(true), Made::notMaking(), fittedBy(kA)},
    {"MadeWithNothingMirroredGoesIdle",
     with(makingFor(kA),
          [](Policy& p) {
            // An armed timer shows that going idle clears owner and timer but leaves serial and
            // timers, which later fits count on from.
            p.timer = 1;
            p.timers = 1;
          }),
     made(false),
     Made::notMaking(),
     {.serial = 1, .timers = 1}},
    {"MadeAnnouncesTheFirstTargetsSize", makingFor(kA), made(true),
     Made::fitted({Effect::announce(kFirstSize)}), fittedBy(kA)},
    {"MadeForALeaverAnnouncesAndStartsTheTimer", makingFor(std::nullopt, Stop::ownerLeft),
     made(true), Made::fitted({Effect::announce(kFirstSize), Effect::startTimer(1, 10)}),
     fittedBy(std::nullopt, 1)},
    {"MadeAfterAHardStopIsStopped", makingFor(std::nullopt, Stop::displayEnded), made(true),
     Made::stopped(Stop::displayEnded),
     with(makingFor(std::nullopt, Stop::displayEnded),
          [](Policy& p) { p.phase = Phase::restoring(); })},
    {"MadeOfAKeyWithoutTargetsAnnouncesNoSize",
     with(makingFor(kA), [](Policy& p) { p.phase = Phase::making(Key{}); }), made(true),
     Made::fitted({Effect::announce(std::nullopt)}),
     with(fittedBy(kA), [](Policy& p) { p.phase = Phase::fitted(Key{}); })},
    {"RestoredGoesIdleFromAnyPhase",
     with(fittedBy(kA, 2),
          [](Policy& p) {
            // restored() wipes what belongs to the one fit: phase, owner, timer and stop. asleep
            // has to survive, or a request during sleep would start a new fit; serial and the
            // timer counter survive so that late events of the old fit stay recognisable.
            p.stop = Stop::sleep;
            p.asleep = true;
          }),
     restored(),
     effects({Effect::announce(std::nullopt)}),
     {.serial = 1, .asleep = true, .timers = 2}},
};

// The two events differ in how they treat an owner. A change under the fit leaves it standing and
// asks the owner to refit; giving up tells the owner that it failed and restores at once. Without
// an owner there is nobody to ask, so both cancel the timer and restore, giveUp with the reason
// passed in and changedUnderFit with displaysChanged.
const Row kWatchRows[] = {
    {"ChangeUnderAnOwnedFitAsksForARefit", fittedBy(kA), changedUnderFit(),
     effects({Effect::askToRefit(kA)}), fittedBy(kA)},
    {"ChangeUnderALeaversFitPutsItBack", fittedBy(std::nullopt, 1), changedUnderFit(),
     effects({Effect::cancelTimer(), Effect::restore(Reason::displaysChanged)}),
     with(restoring(), [](Policy& p) { p.timers = 1; })},
    {"ChangeWhileMakingDoesNothing", makingFor(kA), changedUnderFit(), effects({}), makingFor(kA)},
    {"GivingUpAnOwnedFitTellsTheOwner", fittedBy(kA), giveUp(Reason::notAsMade),
     effects({Effect::tell(kA, State::failed), Effect::restore(Reason::notAsMade)}), restoring()},
    {"GivingUpALeaversFitPutsItBack", fittedBy(std::nullopt, 1), giveUp(Reason::displaysChanged),
     effects({Effect::cancelTimer(), Effect::restore(Reason::displaysChanged)}),
     with(restoring(), [](Policy& p) { p.timers = 1; })},
    {"GivingUpWhenNothingStandsDoesNothing", restoring(), giveUp(Reason::notAsMade), effects({}),
     restoring()},
};

// One fixture serves all the tables. The first argument becomes the prefix of the test names, so a
// row's name has to be unique only within its own table.
INSTANTIATE_TEST_SUITE_P(Request, ScreenFitPolicyTransition, testing::ValuesIn(kRequestRows),
                         rowName);
INSTANTIATE_TEST_SUITE_P(Release, ScreenFitPolicyTransition, testing::ValuesIn(kReleaseRows),
                         rowName);
INSTANTIATE_TEST_SUITE_P(Left, ScreenFitPolicyTransition, testing::ValuesIn(kLeftRows), rowName);
INSTANTIATE_TEST_SUITE_P(AtTheComputer, ScreenFitPolicyTransition, testing::ValuesIn(kMacRows),
                         rowName);
INSTANTIATE_TEST_SUITE_P(DisplayEnded, ScreenFitPolicyTransition,
                         testing::ValuesIn(kDisplayEndedRows), rowName);
INSTANTIATE_TEST_SUITE_P(Timer, ScreenFitPolicyTransition, testing::ValuesIn(kTimerRows), rowName);
INSTANTIATE_TEST_SUITE_P(Maker, ScreenFitPolicyTransition, testing::ValuesIn(kMakerRows), rowName);
INSTANTIATE_TEST_SUITE_P(Watch, ScreenFitPolicyTransition, testing::ValuesIn(kWatchRows), rowName);

// ---- Sequences ----

// Every phase a request can meet, each reached through events.
std::vector<std::pair<const char*, Policy>> everyPhase() {
  Policy making;
  making.request(kA, kKey);
  // Each phase starts as a copy of the one before plus one event, so the earlier snapshots stay as
  // they were. The idle policy has serial 0 and the other three share serial 1.
  Policy fitted = making;
  fitted.made(true);
  Policy restoringAfterRelease = fitted;
  restoringAfterRelease.release(kA);
  return {{"idle", Policy{}},
          {"making", making},
          {"fitted", fitted},
          {"restoring", restoringAfterRelease}};
}

TEST(ScreenFitPolicy, ADepartedSessionIsRefusedInEveryPhase) {
  // The binding copies each pair, so a test can change policy freely.
  for (auto [name, policy] : everyPhase()) {
    SCOPED_TRACE(name);
    policy.left(kB);
    // Taken after the departure, because left() itself adds to departed; from here on the refusals
    // must change nothing. kB owns none of these fits, so its leaving does not move the phase.
    const Policy before = policy;
    EXPECT_EQ(policy.request(kB, kKey).answer, Answer::refused());
    EXPECT_EQ(policy.request(kB, std::nullopt).answer, Answer::refused());
    EXPECT_EQ(policy, before);
  }
}

TEST(ScreenFitPolicy, RemembersTheLastEightDepartures) {
  Policy policy;
  // Nine departures for eight places: session 1 is pushed out and session 2 becomes the oldest.
  // Session 1 can then ask again and gets serial 1, as if it had never left.
  for (std::uint8_t n = 1; n <= 9; ++n) policy.left(session(n));
  EXPECT_EQ(policy.departed.size(), 8u);
  EXPECT_EQ(policy.departed.front(), session(2));
  EXPECT_EQ(policy.request(session(1), kKey).answer, Answer::make(1)) << "forgotten";

  Policy again;
  again.left(kA);
  again.left(kB);
  // Leaving twice does not store a session twice: kA moves to the end, which makes kB the next to
  // be forgotten.
  again.left(kA);
  EXPECT_EQ(again.departed, (std::vector<Uuid>{kB, kA}));
}

TEST(ScreenFitPolicy, IdleWithoutKeyIsNothingAndAsleepRefusesOnlyAKey) {
  Policy policy;
  EXPECT_EQ(policy.request(kA, std::nullopt), (Policy::RequestResult{Answer::nothing(), {}}));
  policy.willSleep();
  EXPECT_EQ(policy.request(kA, std::nullopt).answer, Answer::nothing());
  EXPECT_EQ(policy.request(kA, kKey).answer, Answer::refused());
  // No answer above started a making, so the serial was not used up.
  EXPECT_EQ(policy.serial, 0);
}

TEST(ScreenFitPolicy, ASecondRequestWhileMakingIsBusy) {
  Policy policy;
  EXPECT_EQ(policy.request(kA, kKey), (Policy::RequestResult{Answer::make(1), {}}));
  // Even the owner repeating its own request gets busy, and the making goes on without a stop.
  EXPECT_EQ(policy.request(kA, kKey), (Policy::RequestResult{Answer::busy(), {}}));
  EXPECT_EQ(policy.phase, Phase::making(kKey));
  EXPECT_EQ(policy.stop, std::nullopt);
}

// A fit made for A, standing.
Policy standingFor(const Uuid& owner) {
  // Reaches the standing fit through the real events rather than by setting fields: request()
  // takes serial 1 and made(true) ends the making. The effects they return are dropped.
  Policy policy;
  policy.request(owner, kKey);
  policy.made(true);
  return policy;
}

TEST(ScreenFitPolicy, AnotherSessionAskingTheSameShapeTakesTheFit) {
  Policy policy = standingFor(kA);
  EXPECT_EQ(policy.request(kB, kKey),
            (Policy::RequestResult{Answer::fitted(kKey), {Effect::tell(kA, State::offByMac)}}));
  EXPECT_EQ(policy.owner, kB);
  // fittedKey answers for the current owner alone, so kA loses its key the moment kB takes over.
  EXPECT_EQ(policy.fittedKey(kB), kKey);
  EXPECT_EQ(policy.fittedKey(kA), std::nullopt);
}

TEST(ScreenFitPolicy, TheOwnerAskingAnotherShapeRefitsUnderTheNextSerial) {
  Policy policy = standingFor(kA);
  // A refit takes two requests. This one only puts the old fit back, and neither the new key nor
  // the owner is kept, so after restored() the session must ask again and then gets serial 2. No
  // tell goes out, since the asker is the owner itself.
  EXPECT_EQ(policy.request(kA, kOtherKey),
            (Policy::RequestResult{Answer::busy(), {Effect::restore(Reason::refit)}}));
  EXPECT_EQ(policy.phase, Phase::restoring());
  EXPECT_EQ(policy.owner, std::nullopt);
  EXPECT_EQ(policy.fittedKey(kA), std::nullopt);

  EXPECT_EQ(policy.restored(), (Effects{Effect::announce(std::nullopt)}));
  EXPECT_EQ(policy.request(kA, kOtherKey).answer, Answer::make(2));
}

TEST(ScreenFitPolicy, AFitLeftBehindWaitsTenSecondsForATakeover) {
  Policy policy = standingFor(kA);
  EXPECT_EQ(policy.left(kA), (Effects{Effect::startTimer(1, 10)}));

  // Splits the story in two from the same state: the copy is taken over within the grace, the
  // original runs out. The takeover clears the token, so the expiry with token 1 finds nothing to
  // match and cannot end kB's fit.
  Policy takenOver = policy;
  EXPECT_EQ(takenOver.request(kB, kKey),
            (Policy::RequestResult{Answer::fitted(kKey), {Effect::cancelTimer()}}));
  EXPECT_EQ(takenOver.timerFired(1), Effects{}) << "the late expiry";
  EXPECT_EQ(takenOver.phase, Phase::fitted(kKey));
  EXPECT_EQ(takenOver.owner, kB);

  EXPECT_EQ(policy.timerFired(1), (Effects{Effect::restore(Reason::phoneGone)}));
  EXPECT_EQ(policy.phase, Phase::restoring());
}

TEST(ScreenFitPolicy, AFitWhoseOwnerLeftInTheMakingIsKeptOnlyOnceMirrored) {
  Policy making;
  making.request(kA, kKey);
  making.left(kA);

  // Again two endings from one state. The copy is asked before anything is mirrored and stops
  // there; the original is asked afterwards and goes through.
  Policy early = making;
  EXPECT_FALSE(early.proceed(false));
  EXPECT_EQ(early.phase, Phase::restoring());

  EXPECT_TRUE(making.proceed(true));
  EXPECT_EQ(making.made(true),
            Made::fitted({Effect::announce(kFirstSize), Effect::startTimer(1, 10)}));
  EXPECT_EQ(making.timer, 1);
  // The soft stop is used up here: from now on timer 1 stands for the missing owner.
  EXPECT_EQ(making.stop, std::nullopt);
}

TEST(ScreenFitPolicy, TheFirstHardStopWins) {
  Policy policy;
  policy.request(kA, kKey);
  // No restore comes with the release, because the fit is still being made; the recorded stop
  // takes effect only when the maker calls made() below, although everything was mirrored by then.
  EXPECT_EQ(policy.release(kA), (Policy::ReleaseResult{true, {}}));
  policy.revokeAtMac();
  EXPECT_EQ(policy.stop, Stop::released);
  policy.left(kA);
  EXPECT_EQ(policy.stop, Stop::released) << "a later departure never hides it";
  EXPECT_EQ(policy.made(true), Made::stopped(Stop::released));
  EXPECT_EQ(policy.phase, Phase::restoring());
}

TEST(ScreenFitPolicy, TheEndOfAnotherFitsDisplayChangesNothingInAnyPhase) {
  for (auto [name, policy] : everyPhase()) {
    SCOPED_TRACE(name);
    const Policy before = policy;
    // Tries the serial on either side of the current one: 2 and 0 around serial 1, and 1 and -1
    // for the idle policy at 0. Only an equal serial may have an effect.
    EXPECT_EQ(policy.displayEnded(policy.serial + 1), Effects{});
    EXPECT_EQ(policy.displayEnded(policy.serial - 1), Effects{});
    EXPECT_EQ(policy, before);
  }
}

TEST(ScreenFitPolicy, SleepEndsTheFitAndStaysAsleepUntilTheFitterWakes) {
  Policy policy = standingFor(kA);
  EXPECT_EQ(policy.willSleep(),
            (Effects{Effect::tell(kA, State::offByMac), Effect::restore(Reason::sleep)}));
  // Finishing the restore does not count as waking up; asleep has to outlast it.
  policy.restored();
  EXPECT_TRUE(policy.asleep);
  EXPECT_EQ(policy.request(kA, kKey).answer, Answer::refused());
  // None of the events used here clears the flag, so the test sets the field itself, in the
  // fitter's place. The next fit then gets serial 2.
  policy.asleep = false;
  EXPECT_EQ(policy.request(kA, kKey).answer, Answer::make(2));
}

TEST(ScreenFitPolicy, FittedKeyIsTheOwnersOnlyWhileTheFitStands) {
  Policy policy;
  policy.request(kA, kKey);
  EXPECT_EQ(policy.fittedKey(kA), std::nullopt) << "still making";
  policy.made(true);
  EXPECT_EQ(policy.fittedKey(kA), kKey);
  EXPECT_EQ(policy.fittedKey(kB), std::nullopt);
  // The fit still stands after this and only its grace timer runs, yet it has no owner to whom
  // fittedKey could give the key.
  policy.left(kA);
  EXPECT_EQ(policy.fittedKey(kA), std::nullopt);
}

// ---- Texts and outcomes ----

TEST(ScreenFitPolicyTexts, StopsAreTheirNamesAndParseBack) {
  const std::pair<Stop, std::string_view> expected[] = {{Stop::ownerLeft, "ownerLeft"},
                                                        {Stop::released, "released"},
                                                        {Stop::revoked, "revoked"},
                                                        {Stop::sleep, "sleep"},
                                                        {Stop::displayEnded, "displayEnded"}};
  for (const auto& [stop, text] : expected) {
    EXPECT_EQ(Policy::text(stop), text);
    EXPECT_EQ(Policy::stopFromText(text), stop);
  }
  // Parsing is exact and case-sensitive, so a capital letter is enough to get no value.
  EXPECT_EQ(Policy::stopFromText("Released"), std::nullopt);
  EXPECT_EQ(Policy::stopFromText(""), std::nullopt);
}

TEST(ScreenFitPolicyTexts, ReasonsAreTheLogTextsAndParseBack) {
  // These texts end up in the log, as in "screen back to normal (phone did not come back)", and
  // are parsed back from there in the same wording, so changing one changes both directions.
  const std::pair<Reason, std::string_view> expected[] = {
      {Reason::turnedOff, "phone turned it off"}, {Reason::refit, "refit"},
      {Reason::shapesMatch, "shapes match"},      {Reason::phoneGone, "phone did not come back"},
      {Reason::revoked, "revoked at the Mac"},    {Reason::sleep, "Mac going to sleep"},
      {Reason::displayEnded, "macOS ended it"},   {Reason::displaysChanged, "the monitors changed"},
      {Reason::notAsMade, "not as it was made"}};
  for (const auto& [reason, text] : expected) {
    EXPECT_EQ(Policy::text(reason), text);
    EXPECT_EQ(Policy::reasonFromText(text), reason);
  }
  EXPECT_EQ(Policy::reasonFromText("turnedOff"), std::nullopt) << "the case name is not its text";
  EXPECT_EQ(Policy::reasonFromText("refit "), std::nullopt);
}

TEST(ScreenFitPolicyOutcome, StatusIsWhatThePhoneHears) {
  // The sides are clamped to what 16 unsigned bits can hold, so 70000 becomes 65535 and -5 becomes
  // 0 instead of wrapping round. An end without a state of its own is reported to the phone as
  // failed.
  const std::pair<Outcome, FitStatus> expected[] = {
      {Outcome::fitted({2342, 1080}), {State::on, 2342, 1080}},
      {Outcome::fitted({70000, -5}), {State::on, 65535, 0}},
      {Outcome::ended(std::nullopt), {State::failed, 0, 0}},
      {Outcome::ended(State::offByMac), {State::offByMac, 0, 0}},
      {Outcome::notNeeded(), {State::notNeeded, 0, 0}},
      {Outcome::unsupported(), {State::unsupported, 0, 0}},
      {Outcome::failed(), {State::failed, 0, 0}},
  };
  for (const auto& [outcome, status] : expected) {
    SCOPED_TRACE(outcome.description());
    EXPECT_EQ(outcome.status(), status);
  }
}

TEST(ScreenFitPolicyOutcome, DescriptionsForTheSessionsLog) {
  EXPECT_EQ(Outcome::fitted({2342, 1080}).description(), "fitted 2342\u00D71080");
  EXPECT_EQ(Outcome::ended(State::offByMac).description(), "ended (offByMac)");
  // Without a state the text has no brackets at all, although status() turns the same outcome into
  // failed.
  EXPECT_EQ(Outcome::ended(std::nullopt).description(), "ended");
  EXPECT_EQ(Outcome::notNeeded().description(), "notNeeded");
  EXPECT_EQ(Outcome::unsupported().description(), "unsupported");
  EXPECT_EQ(Outcome::failed().description(), "failed");
}

}  // namespace
}  // namespace orva
