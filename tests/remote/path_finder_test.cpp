// The path finder over rooms the test plays the server of and doors in memory, in virtual time.
#include "remote/path_finder.h"

#include <gmock/gmock.h>

#include "path_finder_fixture.h"
#include "protocol/pair_link.h"
#include "remote/rendezvous_policy.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using LinkState = RendezvousLink::State;

class PathFinderTest : public test::PathFinderFixture {};

const PathFinder::Ticket kTicket{Bytes(32, 0x51), 7, {}};
const PathFinder::Ticket kNextTicket{Bytes(32, 0x52), 8, {}};

// --- phone rooms follow `update` ---

TEST_F(PathFinderTest, AllowedOpensOneRoomPerPhoneAndTheServersPunchDoor) {
  // The same id twice: the first key is the phone's.
  update(true, true, {phone("a", 1), phone("b", 2), phone("a", 3)});
  EXPECT_EQ(attemptsFor(keyOf(1)).size(), 1u);
  EXPECT_EQ(attemptsFor(keyOf(2)).size(), 1u);
  EXPECT_THAT(attemptsFor(keyOf(3)), IsEmpty());
  EXPECT_THAT(server->punchOpen, ElementsAre(true));
  EXPECT_EQ(state().rooms, HelperRooms::connecting);

  accept(keyOf(2));
  accept(keyOf(1));
  EXPECT_THAT(linkLines(), ElementsAre("room 2: connected", "room 1: connected"));
  EXPECT_EQ(state().rooms, HelperRooms::ready);
}

TEST_F(PathFinderTest, NotAllowedStopsEveryLinkNormallyAndRoomNamesAreNeverReused) {
  update(true, true, {phone("a", 1), phone("b", 2)});
  accept(keyOf(1));
  accept(keyOf(2));
  update(true, false, {phone("a", 1), phone("b", 2)});
  EXPECT_EQ(attemptsFor(keyOf(1)).back().closedWith, RendezvousLink::kNormalClosure);
  EXPECT_EQ(attemptsFor(keyOf(2)).back().closedWith, RendezvousLink::kNormalClosure);
  EXPECT_THAT(server->punchOpen, ElementsAre(true, false));
  EXPECT_EQ(state().rooms, HelperRooms::off);

  update(true, true, {phone("a", 1), phone("b", 2)});
  accept(keyOf(1));
  accept(keyOf(2));
  EXPECT_THAT(linkLines(),
              ElementsAre("room 1: connected", "room 2: connected", "room 1: closed (1000)",
                          "room 2: closed (1000)", "room 3: connected", "room 4: connected"));
}

TEST_F(PathFinderTest, NotAllowedAsksDoorsToCloseOnlyWhenIdle) {
  update(true, true, {phone("a", 1)});
  accept(keyOf(1));
  post(keyOf(1), offer(1));
  ASSERT_EQ(doors.size(), 1u);
  update(true, false, {phone("a", 1)});
  EXPECT_EQ(doors[0]->idleCloses, 1) << "a session that came in through it runs on";
  EXPECT_EQ(doors[0]->closes, 0);
}

TEST_F(PathFinderTest, SleepGoesAwayFromEveryRoomAndWakeBringsBackOnlyTheQRRoom) {
  update(true, true, {phone("a", 1)});
  accept(keyOf(1));
  onMain([&] { finder->setTicket(kTicket); });
  accept(kTicket.ticket);
  post(keyOf(1), offer(1));
  post(kTicket.ticket, offer(2));
  ASSERT_EQ(doors.size(), 2u);

  onMain([&] { finder->sleep(); });
  EXPECT_EQ(attemptsFor(keyOf(1)).back().closedWith, RendezvousLink::kGoingAway);
  EXPECT_EQ(attemptsFor(kTicket.ticket).back().closedWith, RendezvousLink::kGoingAway);
  EXPECT_EQ(server->punchOpen.back(), false);
  EXPECT_EQ(state().rooms, HelperRooms::off);
  EXPECT_EQ(doors[0]->idleCloses, 1);
  EXPECT_EQ(doors[1]->idleCloses, 1);
  // The QR room keeps its ready generation: the ticket is the same one.
  EXPECT_EQ(state().qrRoomReady, kTicket.generation);

  // An offer through the phone's old connection finds no link.
  post(keyOf(1), offer(3));
  EXPECT_EQ(doors.size(), 2u);

  onMain([&] { finder->wake(); });
  EXPECT_EQ(attemptsFor(kTicket.ticket).size(), 2u);
  EXPECT_EQ(attemptsFor(keyOf(1)).size(), 1u) << "phone rooms wait for the next update";
}

struct ForgetCase {
  const char* name;
  bool featureOn;
  bool storeProblem;
  bool serverAnswers;
  std::vector<std::string> forgetLines;  // of the "forgotten room" link
  std::size_t forgets;
};

class PathFinderForgetTest : public PathFinderTest,
                             public testing::WithParamInterface<ForgetCase> {};

// A phone gone from the list loses its room at once; the server hears of it only with the
// feature on, and the deleting link gives up on an unreachable server within 10 s.
TEST_P(PathFinderForgetTest, ARemovedPhoneLosesItsRoom) {
  const ForgetCase& row = GetParam();
  update(row.featureOn, true, {phone("a", 1), phone("b", 2)});
  accept(keyOf(1));
  post(keyOf(1), offer(1));
  ASSERT_EQ(doors.size(), 1u);

  update(row.featureOn, true, {phone("b", 2)}, row.storeProblem);
  if (row.storeProblem) {
    // Not trusted to say who left: phone "a" only loses its link, as any phone not listed.
    EXPECT_EQ(doors[0]->closes, 0);
    EXPECT_EQ(attemptsFor(keyOf(1)).size(), 1u);
    // Listed again, it is the same phone: nothing was forgotten.
    update(row.featureOn, true, {phone("a", 1), phone("b", 2)});
    EXPECT_EQ(attemptsFor(keyOf(1)).size(), 2u);
    EXPECT_EQ(forgetsIn(keyOf(1)), 0u);
    return;
  }
  EXPECT_EQ(attemptsFor(keyOf(1)).front().closedWith, RendezvousLink::kNormalClosure);
  EXPECT_EQ(doors[0]->closes, 1);
  if (row.featureOn) {
    ASSERT_EQ(attemptsFor(keyOf(1)).size(), 2u) << "the forgotten-room link connects";
    if (row.serverAnswers) {
      accept(keyOf(1));
      completeSends();
    } else {
      advance(RendezvousLink::kForgetLimit);
    }
  } else {
    EXPECT_EQ(attemptsFor(keyOf(1)).size(), 1u);
  }
  EXPECT_EQ(forgetsIn(keyOf(1)), row.forgets);
  std::vector<std::string> lines;
  for (const auto& line : linkLines())
    if (line.starts_with("forgotten room")) lines.push_back(line);
  EXPECT_EQ(lines, row.forgetLines);

  // Gone for good: no retries later, and its replay guard and identity start afresh when it
  // pairs again.
  advance(10min);
  EXPECT_EQ(attemptsFor(keyOf(1)).size(), row.featureOn ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathFinderForgetTest,
    testing::Values(ForgetCase{"FeatureOff", false, false, true, {}, 0},
                    ForgetCase{"FeatureOn", true, false, true, {"forgotten room: room deleted"}, 1},
                    ForgetCase{"FeatureOnServerUnreachable",
                               true,
                               false,
                               false,
                               {"forgotten room: room not deleted (helper not reached)"},
                               0},
                    ForgetCase{"StoreProblemForgetsNothing", true, true, true, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathFinderTest, AStoreProblemWithAnEmptyListForgetsNoRoom) {
  update(true, true, {phone("a", 1)});
  update(true, false, {}, true);
  update(true, true, {phone("a", 1)});
  EXPECT_EQ(forgetsIn(keyOf(1)), 0u);
  EXPECT_EQ(attemptsFor(keyOf(1)).size(), 2u) << "only its own room again, never a deleting link";
}

// --- the room summary ---

TEST_F(PathFinderTest, RoomsSumUpTheLinksThatAreNotStopped) {
  update(true, true, {phone("a", 1), phone("b", 2)});
  EXPECT_EQ(state().rooms, HelperRooms::connecting);
  refuse(keyOf(1), 500);
  EXPECT_EQ(state().rooms, HelperRooms::unavailable) << "the server answered with a status";
  accept(keyOf(2));
  EXPECT_EQ(state().rooms, HelperRooms::ready);
  update(true, true, {phone("a", 1)});
  EXPECT_EQ(state().rooms, HelperRooms::unavailable);
  update(true, false, {phone("a", 1)});
  EXPECT_EQ(state().rooms, HelperRooms::off);
}

TEST_F(PathFinderTest, AFailingLinkIsUnavailableOnlyFromItsThirdFailure) {
  update(true, true, {phone("a", 1)});
  for (int failure = 1; failure <= 3; ++failure) {
    deliver({net::WebSocketEvent::Failed{std::nullopt, "no route"}}, latest(keyOf(1)));
    EXPECT_EQ(state().rooms, failure <= 2 ? HelperRooms::connecting : HelperRooms::unavailable)
        << failure;
    advance(RendezvousPolicy::reconnectDelay(failure, std::nullopt));
  }
}

// --- offers: what the phone gets ---

enum class PhoneGets { nothing, emptyAnswer, door };

struct OfferCase {
  const char* name;
  std::function<void(RendezvousMessage&)> change;
  std::vector<std::string> lines;
  PhoneGets gets;
  bool noIdentity = false;
  bool wrongKeys = false;
};

class PathFinderOfferTest : public PathFinderTest, public testing::WithParamInterface<OfferCase> {};

TEST_P(PathFinderOfferTest, EachOfferGetsWhatTheFailureTableSays) {
  const OfferCase& row = GetParam();
  if (row.noIdentity) noIdentityFor.insert(keyOf(1));
  update(true, true, {phone("a", 1)});
  accept(keyOf(1));
  auto message = offer(9);
  if (row.change) row.change(message);
  post(keyOf(1), message, std::nullopt,
       row.wrongKeys ? std::optional<Bytes>(keyOf(2)) : std::nullopt);

  EXPECT_EQ(offerLines(), row.lines);
  const auto answers = answersIn(keyOf(1));
  switch (row.gets) {
    case PhoneGets::nothing:
      EXPECT_THAT(answers, IsEmpty());
      EXPECT_THAT(doors, IsEmpty());
      break;
    case PhoneGets::emptyAnswer: {
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].id, kOfferID);
      const auto& answer = answers[0].message;
      EXPECT_EQ(answer.nonce, message.nonce) << "the phone matches it to its offer";
      EXPECT_EQ(answer.mapping, MappingKind::unknown);
      EXPECT_EQ(answer.flags, 0);
      EXPECT_THAT(answer.candidates, IsEmpty());
      EXPECT_EQ(answer.timestamp, nowMilliseconds());
      EXPECT_THAT(doors, IsEmpty());
      break;
    }
    case PhoneGets::door:
      EXPECT_THAT(answers, IsEmpty()) << "the door answers once it knows our endpoint";
      ASSERT_EQ(doors.size(), 1u);
      EXPECT_EQ(doors[0]->opens, 1);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathFinderOfferTest,
    testing::Values(
        OfferCase{"DoesNotOpen",
                  nullptr,
                  {"offer dropped (does not open)"},
                  PhoneGets::nothing,
                  false,
                  true},
        OfferCase{"ClockAheadBy60001ms",
                  [](RendezvousMessage& m) { m.timestamp += 60'001; },
                  {"offer from a clock 60 s apart", "offer declined (clocks apart)"},
                  PhoneGets::emptyAnswer},
        OfferCase{"ClockBehindBy61s",
                  [](RendezvousMessage& m) { m.timestamp -= 61'000; },
                  {"offer from a clock -61 s apart", "offer declined (clocks apart)"},
                  PhoneGets::emptyAnswer},
        OfferCase{"ClockExactly60sAhead",
                  [](RendezvousMessage& m) { m.timestamp += 60'000; },
                  {"offer opened (phone mapping changes, mobile data no, 2 usable address(es))"},
                  PhoneGets::door},
        OfferCase{"ClockExactly60sBehind",
                  [](RendezvousMessage& m) { m.timestamp -= 60'000; },
                  {"offer opened (phone mapping changes, mobile data no, 2 usable address(es))"},
                  PhoneGets::door},
        OfferCase{
            "NoPublicAddress",
            [](RendezvousMessage& m) {
              m.mapping = MappingKind::stable;
              m.flags = RendezvousMessage::kMobileData;
              m.candidates = {{"192.168.1.20", 5000}, {"100.64.0.7", 5000}, {"198.51.100.7", 0}};
            },
            {"offer opened (phone mapping stable, mobile data yes, 0 usable address(es))",
             "offer declined (no public address from the phone)"},
            PhoneGets::emptyAnswer},
        OfferCase{"NoIdentity",
                  nullptr,
                  {"offer opened (phone mapping changes, mobile data no, 2 usable address(es))",
                   "offer declined (no identity)"},
                  PhoneGets::emptyAnswer,
                  true},
        OfferCase{"DoorOpened",
                  [](RendezvousMessage& m) {
                    m.mapping = MappingKind::unknown;
                    m.candidates.push_back({"198.51.100.7", 40000});  // the same one twice
                    m.candidates.push_back({"10.0.0.2", 40000});
                  },
                  {"offer opened (phone mapping unknown, mobile data no, 2 usable address(es))"},
                  PhoneGets::door}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathFinderTest, TheDoorGetsTheUsableEndpointsTheIdentityAndTheReceiveTime) {
  update(true, true, {phone("a", 1)});
  accept(keyOf(1));
  advance(3s);
  const Uptime sent = clock->uptime();
  auto message = offer(1);
  message.candidates = {{"10.0.0.2", 1}, {"198.51.100.7", 40000}, {"203.0.113.5", 7}};
  post(keyOf(1), message);
  ASSERT_EQ(doors.size(), 1u);
  const auto& order = doors[0]->order;
  EXPECT_EQ(order.opener, PunchDoor::Opener::device("a"));
  ASSERT_TRUE(order.identity);
  EXPECT_EQ(order.identity->certificateDer, keyOf(1)) << "made from the phone's device key";
  EXPECT_THAT(order.phone,
              ElementsAre(RemoteEndpoint{"198.51.100.7", 40000}, RemoteEndpoint{"203.0.113.5", 7}));
  EXPECT_EQ(order.phoneMapping, MappingKind::changes);
  EXPECT_EQ(order.receivedAt, sent);
}

TEST_F(PathFinderTest, TheDoorsAnswerCarriesOurEndpointAndMappingSealedForThePhone) {
  update(true, true, {phone("a", 1)});
  accept(keyOf(1));
  const auto message = offer(1);
  post(keyOf(1), message);
  advance(250ms);
  doorAnswers(0, RemoteEndpoint{"203.0.113.9", 61000}, MappingKind::stable);
  const auto answers = answersIn(keyOf(1));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].id, kOfferID);
  EXPECT_EQ(answers[0].message.kind, RendezvousKind::answer);
  EXPECT_EQ(answers[0].message.nonce, message.nonce);
  EXPECT_EQ(answers[0].message.mapping, MappingKind::stable);
  EXPECT_EQ(answers[0].message.flags, 0);
  EXPECT_EQ(answers[0].message.timestamp, nowMilliseconds());
  EXPECT_THAT(answers[0].message.candidates, ElementsAre(RemoteEndpoint{"203.0.113.9", 61000}));
}

TEST_F(PathFinderTest, ADoorThatShutBeforeAnsweringGivesTheEmptyAnswer) {
  update(true, true, {phone("a", 1)});
  accept(keyOf(1));
  post(keyOf(1), offer(1));
  doorAnswers(0, std::nullopt, MappingKind::unknown);
  const auto answers = answersIn(keyOf(1));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_THAT(answers[0].message.candidates, IsEmpty());
  EXPECT_EQ(answers[0].message.mapping, MappingKind::unknown);
}

TEST_F(PathFinderTest, TwoOffersAnsweredOutOfOrderEachEchoTheirOwnNonce) {
  update(true, true, {phone("a", 1), phone("b", 2)});
  accept(keyOf(1));
  accept(keyOf(2));
  post(keyOf(1), offer(1));
  post(keyOf(2), offer(2));
  doorAnswers(1, RemoteEndpoint{"203.0.113.9", 2}, MappingKind::changes);
  doorAnswers(0, RemoteEndpoint{"203.0.113.9", 1}, MappingKind::stable);
  ASSERT_EQ(answersIn(keyOf(1)).size(), 1u);
  ASSERT_EQ(answersIn(keyOf(2)).size(), 1u);
  EXPECT_EQ(answersIn(keyOf(1))[0].message.nonce, offer(1).nonce);
  EXPECT_EQ(answersIn(keyOf(1))[0].message.candidates[0].port, 1);
  EXPECT_EQ(answersIn(keyOf(2))[0].message.nonce, offer(2).nonce);
}

TEST_F(PathFinderTest, AReplayedOfferGetsNothingAtAll) {
  update(true, true, {phone("a", 1)});
  accept(keyOf(1));
  post(keyOf(1), offer(1));
  doorAnswers(0, RemoteEndpoint{"203.0.113.9", 1}, MappingKind::stable);
  post(keyOf(1), offer(1));
  EXPECT_EQ(offerLines().back(), "offer dropped (played again)");
  EXPECT_EQ(doors.size(), 1u);
  EXPECT_EQ(doors[0]->closes, 0) << "the replay does not replace the phone's door";
  EXPECT_EQ(answersIn(keyOf(1)).size(), 1u);
}

TEST_F(PathFinderTest, AnOfferThroughAReplacedLinkIsDroppedSilently) {
  update(true, true, {phone("a", 1)});
  accept(keyOf(1));
  const auto oldConnection = latest(keyOf(1));
  update(true, false, {phone("a", 1)});
  update(true, true, {phone("a", 1)});
  accept(keyOf(1));
  post(keyOf(1), offer(1), oldConnection);
  EXPECT_THAT(offerLines(), IsEmpty());
  EXPECT_THAT(doors, IsEmpty());
  EXPECT_THAT(answersIn(keyOf(1)), IsEmpty());
}

TEST_F(PathFinderTest, AnAnswerAfterItsLinkWasStoppedGoesNowhere) {
  update(true, true, {phone("a", 1)});
  accept(keyOf(1));
  post(keyOf(1), offer(1));
  update(true, false, {phone("a", 1)});
  doorAnswers(0, RemoteEndpoint{"203.0.113.9", 1}, MappingKind::stable);
  EXPECT_THAT(answersIn(keyOf(1)), IsEmpty());
}

TEST_F(PathFinderTest, ADoorsResultBecomesTheLastDoor) {
  update(true, true, {phone("a", 1)});
  accept(keyOf(1));
  post(keyOf(1), offer(1));
  const PunchCheck check{true, 1500, MappingKind::changes, MappingKind::stable, clock->now()};
  published.clear();
  doorResult(0, check);
  EXPECT_EQ(state().lastDoor, check);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].lastDoor, check);
  doorResult(0, check);
  EXPECT_EQ(published.size(), 1u) << "an equal state is not published again";
}

// --- how many doors may run ---

TEST_F(PathFinderTest, AFourthPhoneIsBusyWhileAPhoneReplacesItsOwnDoor) {
  update(true, true, {phone("a", 1), phone("b", 2), phone("c", 3), phone("d", 4)});
  for (std::uint8_t key = 1; key <= 4; ++key) accept(keyOf(key));
  post(keyOf(1), offer(1));
  post(keyOf(2), offer(2));
  post(keyOf(3), offer(3));
  ASSERT_EQ(doors.size(), 3u);

  post(keyOf(4), offer(4));
  EXPECT_EQ(offerLines().back(), "offer declined (busy)");
  EXPECT_EQ(answersIn(keyOf(4)).size(), 1u);

  // Phone "a" offers again: its own door is replaced, the count of the others is still two.
  post(keyOf(1), offer(5));
  ASSERT_EQ(doors.size(), 4u);
  EXPECT_EQ(doors[0]->closes, 1);
  EXPECT_EQ(doors[3]->opens, 1);
  // The replaced door's late close notice leaves the new door in place.
  doorCloses(0);
  post(keyOf(4), offer(6));
  EXPECT_EQ(offerLines().back(), "offer declined (busy)");

  // Once a door shuts, the fourth phone gets one.
  doorCloses(1);
  post(keyOf(4), offer(7));
  ASSERT_EQ(doors.size(), 5u);
  EXPECT_EQ(doors[4]->order.opener, PunchDoor::Opener::device("d"));
}

// --- networkChanged ---

TEST_F(PathFinderTest, NetworkChangedReconnectsAllButRefusedLinksAndClosesIdleDoors) {
  update(true, true, {phone("a", 1), phone("b", 2), phone("c", 3)});
  accept(keyOf(1));
  refuse(keyOf(2), RendezvousPolicy::kForbidden);
  refuse(keyOf(3), RendezvousPolicy::kTooManyRequests);
  onMain([&] { finder->setTicket(kTicket); });
  accept(kTicket.ticket);
  post(keyOf(1), offer(1));
  post(kTicket.ticket, offer(2));
  ASSERT_EQ(doors.size(), 2u);

  onMain([&] { finder->networkChanged(); });
  EXPECT_EQ(attemptsFor(keyOf(1)).size(), 2u);
  EXPECT_EQ(attemptsFor(keyOf(1)).front().closedWith, RendezvousLink::kGoingAway);
  EXPECT_EQ(attemptsFor(keyOf(2)).size(), 1u) << "refused with 403: waits out its hour";
  EXPECT_EQ(attemptsFor(keyOf(3)).size(), 1u) << "refused with 429: waits out its minute";
  EXPECT_EQ(attemptsFor(kTicket.ticket).size(), 2u);
  EXPECT_EQ(doors[0]->idleCloses, 1);
  EXPECT_EQ(doors[1]->idleCloses, 1);
  EXPECT_EQ(state().qrRoomReady, kTicket.generation) << "kept across the reconnect";
}

// --- the QR ticket's room ---

TEST_F(PathFinderTest, AnOpenTicketGetsItsRoomWithAccessFromOutsideSwitchedOff) {
  update(false, false, {});
  onMain([&] { finder->setTicket(kTicket); });
  ASSERT_EQ(attemptsFor(kTicket.ticket).size(), 1u);
  EXPECT_EQ(state().qrRoomReady, std::nullopt);
  accept(kTicket.ticket);
  EXPECT_EQ(state().qrRoomReady, kTicket.generation);
  EXPECT_THAT(linkLines(), ElementsAre("QR room: connected"));

  const auto message = offer(1);
  post(kTicket.ticket, message);
  ASSERT_EQ(doors.size(), 1u);
  EXPECT_EQ(doors[0]->order.opener, PunchDoor::Opener::qr(PairLink::ticketID(kTicket.ticket)));
  ASSERT_TRUE(doors[0]->order.identity);
  EXPECT_EQ(doors[0]->order.identity->certificateDer, kTicket.ticket);
  doorAnswers(0, RemoteEndpoint{"203.0.113.9", 1}, MappingKind::stable);
  ASSERT_EQ(answersIn(kTicket.ticket).size(), 1u);
  EXPECT_EQ(answersIn(kTicket.ticket)[0].message.nonce, message.nonce);
  // Rooms for phones are a different matter: the server still refuses device doors.
  EXPECT_THAT(server->punchOpen, ElementsAre(false));
}

TEST_F(PathFinderTest, TheSameGenerationTwiceDoesNothing) {
  onMain([&] { finder->setTicket(kTicket); });
  accept(kTicket.ticket);
  auto again = kTicket;
  again.until = Date{} + 1h;
  onMain([&] { finder->setTicket(again); });
  EXPECT_EQ(attemptsFor(kTicket.ticket).size(), 1u);
  EXPECT_EQ(forgetsIn(kTicket.ticket), 0u);
  EXPECT_EQ(state().qrRoomReady, kTicket.generation);
}

TEST_F(PathFinderTest, ANewGenerationDeletesTheOldRoomAndEndsItsReadiness) {
  onMain([&] { finder->setTicket(kTicket); });
  accept(kTicket.ticket);
  post(kTicket.ticket, offer(1));
  onMain([&] { finder->setTicket(kNextTicket); });
  EXPECT_EQ(forgetsIn(kTicket.ticket), 1u) << "the room was opened, so the server may hold it";
  EXPECT_EQ(state().qrRoomReady, std::nullopt);
  EXPECT_EQ(doors[0]->idleCloses, 1);
  EXPECT_EQ(attemptsFor(kNextTicket.ticket).size(), 1u);

  // An offer through the old room's link finds no room.
  post(kTicket.ticket, offer(2));
  EXPECT_EQ(doors.size(), 1u);
  accept(kNextTicket.ticket);
  EXPECT_EQ(state().qrRoomReady, kNextTicket.generation);

  onMain([&] { finder->setTicket(std::nullopt); });
  EXPECT_EQ(forgetsIn(kNextTicket.ticket), 1u);
  EXPECT_EQ(state().qrRoomReady, std::nullopt);
}

TEST_F(PathFinderTest, ARoomThatNeverHadALinkIsNotDeletedOnTheServer) {
  onMain([&] { finder->sleep(); });
  onMain([&] { finder->setTicket(kTicket); });
  onMain([&] { finder->setTicket(kNextTicket); });
  EXPECT_THAT(attemptsFor(kTicket.ticket), IsEmpty());
  onMain([&] { finder->wake(); });
  EXPECT_THAT(attemptsFor(kTicket.ticket), IsEmpty());
  EXPECT_EQ(attemptsFor(kNextTicket.ticket).size(), 1u);
}

TEST_F(PathFinderTest, AReplacedTicketsLinkThatGetsThroughSetsNoReadiness) {
  onMain([&] { finder->setTicket(kTicket); });
  const auto oldConnection = latest(kTicket.ticket);
  onMain([&] { finder->setTicket(kNextTicket); });
  deliver({net::WebSocketEvent::Opened{}}, oldConnection);  // it only deletes the room
  EXPECT_EQ(forgetsIn(kTicket.ticket), 1u);
  EXPECT_EQ(state().qrRoomReady, std::nullopt);
  for (const auto& seen : published) EXPECT_NE(seen.qrRoomReady, kTicket.generation);
}

TEST_F(PathFinderTest, AThirdQRDoorIsBusyWhileEarlierOnesRunOn) {
  onMain([&] { finder->setTicket(kTicket); });
  accept(kTicket.ticket);
  post(kTicket.ticket, offer(1));
  post(kTicket.ticket, offer(2));
  ASSERT_EQ(doors.size(), 2u);
  EXPECT_EQ(doors[0]->closes + doors[0]->idleCloses, 0) << "a second phone may pair alongside";
  post(kTicket.ticket, offer(3));
  EXPECT_EQ(offerLines().back(), "offer declined (busy)");
  EXPECT_EQ(doors.size(), 2u);
  ASSERT_EQ(answersIn(kTicket.ticket).size(), 1u);
  EXPECT_EQ(answersIn(kTicket.ticket)[0].message.nonce, offer(3).nonce);

  doorCloses(0);
  post(kTicket.ticket, offer(4));
  EXPECT_EQ(doors.size(), 3u);
}

TEST_F(PathFinderTest, AQRRoomWithoutIdentityDeclinesAndAReplayInItGetsNothing) {
  noIdentityFor.insert(kTicket.ticket);
  onMain([&] { finder->setTicket(kTicket); });
  accept(kTicket.ticket);
  post(kTicket.ticket, offer(1));
  post(kTicket.ticket, offer(1));
  EXPECT_THAT(offerLines(),
              ElementsAre("offer opened (phone mapping changes, mobile data no, 2 usable "
                          "address(es))",
                          "offer declined (no identity)", "offer dropped (played again)"));
  EXPECT_EQ(answersIn(kTicket.ticket).size(), 1u);
  EXPECT_THAT(doors, IsEmpty());
}

TEST_F(PathFinderTest, WithoutATransportNoRoomOpensAndThePunchDoorStillFollows) {
  std::shared_ptr<PathFinder> bare;
  onMain([&] {
    bare = PathFinder::make(server, PathFinder::Services{});
    bare->update(true, true, {phone("a", 1)}, false);
    bare->setTicket(kTicket);
  });
  EXPECT_THAT(transport->attempts(), IsEmpty());
  EXPECT_THAT(server->punchOpen, ElementsAre(true));
  EXPECT_EQ(bare->state(), PathFinder::State{});
  onMain([&] { bare.reset(); });
}

}  // namespace
}  // namespace orva
