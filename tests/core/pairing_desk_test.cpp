/*
 * Checks the pairing desk's rules for issuing, replacing and removing phones, and the life of its
 * pairing and QR windows. Each test loads a device list or a store failure first, then acts on the
 * desk's queue and reads the published states, recorded writes, key changes and log lines. The
 * window tests move virtual time past the deadlines. The later group sends tickets through the
 * login judge, so it also covers how a login borrows a ticket from the desk and gives it back.
 */
#include "core/pairing_desk.h"

#include <gmock/gmock.h>

#include "pairing_desk_fixture.h"
#include "protocol/pair_link.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::pairedPhone;
using test::PairingDeskTest;
using testing::ElementsAre;
using testing::IsEmpty;
using Refusal = PairingDesk::Refusal;
using Pairing = PairingDesk::Pairing;

// Counts from 1 so that names and fills agree: `phones(3)` gives p1, p2 and p3 with "install-1",
// "install-2" and "install-3", which the cases below rely on.
std::vector<PairedDevice> phones(int count) {
  std::vector<PairedDevice> list;
  for (int index = 1; index <= count; ++index) {
    list.push_back(pairedPhone("p" + std::to_string(index), static_cast<std::uint8_t>(index)));
  }
  return list;
}

// --- who may pair ---

struct NewPairingCase {
  const char* name;
  int paired;
  // When false, `paired` plays no part, because the desk is loaded with a failure instead of a
  // list.
  bool storeReadable;
  std::string installID;
  bool byTicket;
  std::variant<Refusal, std::optional<std::string>> expected;  // a refusal, or whom it replaces
};

// The fixture already derives from `testing::Test`, so only the parameter interface is added;
// `TestWithParam` would bring in that base a second time.
class NewPairings : public PairingDeskTest, public testing::WithParamInterface<NewPairingCase> {};

TEST_P(NewPairings, ReplaceTheSameInstallByPasswordAndStopAtTwenty) {
  const auto& tc = GetParam();
  if (tc.storeReadable) {
    load(phones(tc.paired));
  } else {
    loadUnreadable(-25293);
  }
  const auto pairing = onDesk([&] { return desk->newPairing("새 폰", tc.installID, tc.byTicket); });

  // The type held by `expected` picks the branch. In the other type, an empty optional means that
  // the pairing replaces nobody.
  if (const auto* refusal = std::get_if<Refusal>(&tc.expected)) {
    ASSERT_TRUE(std::holds_alternative<Refusal>(pairing));
    EXPECT_EQ(std::get<Refusal>(pairing), *refusal);
    return;
  }
  ASSERT_TRUE(std::holds_alternative<Pairing>(pairing));
  const auto& issued = std::get<Pairing>(pairing);
  EXPECT_EQ(issued.replacing, std::get<std::optional<std::string>>(tc.expected));
  EXPECT_EQ(issued.record.name, "새 폰");
  EXPECT_EQ(issued.record.installID, tc.installID);
  EXPECT_EQ(issued.record.key.size(), QBASecurity::kKeySize);
  // Virtual time has not moved since the call, so the dates can be compared exactly.
  EXPECT_EQ(issued.record.pairedAt, clock->now());
}

// The limit applies to the size of the resulting list. With twenty paired, "install-3" by password
// takes over p3's entry and the list stays at twenty, so it is allowed. The same install by ticket
// would be a twenty-first entry and is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, NewPairings,
    testing::Values(
        NewPairingCase{"FirstPhone", 0, true, "install-new", false, std::nullopt},
        NewPairingCase{"SameInstallByPassword", 3, true, "install-2", false, "p2"},
        NewPairingCase{"SameInstallByTicketIsANewEntry", 3, true, "install-2", true, std::nullopt},
        NewPairingCase{"NoInstallIDIsANewEntry", 3, true, "", false, std::nullopt},
        NewPairingCase{"TwentyPaired", 20, true, "install-new", false, Refusal::full},
        NewPairingCase{"TwentyPairedByTicket", 20, true, "install-3", true, Refusal::full},
        NewPairingCase{"TwentyPairedReplacingOne", 20, true, "install-3", false, "p3"},
        NewPairingCase{"StoreUnreadable", 0, false, "install-new", false,
                       Refusal::storeUnreadable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PairingDeskTest, AStoredPairingKeepsThePlaceOfTheOneItReplaces) {
  load(phones(3));
  const auto pairing =
      std::get<Pairing>(onDesk([&] { return desk->newPairing("새 폰", "install-2", false); }));
  bool stored = false;
  // The fixture's save hook answers before it returns, so `stored` can be checked right after this
  // call.
  onDesk([&] { desk->store(pairing, [&](bool ok) { stored = ok; }); });

  EXPECT_TRUE(stored);
  // A single write shows that neither loading nor issuing the pairing wrote anything; the list
  // changes hands at `store`.
  ASSERT_EQ(savedCount(), 1u);
  const auto& list = saved.back();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, "p1");
  // The new record stands at index 1, where p2 was, and not at the end, so the other phones keep
  // their order.
  EXPECT_EQ(list[1], pairing.record);
  EXPECT_EQ(list[2].id, "p3");
  EXPECT_EQ(lastState().devices, list);
}

// --- the list ---

TEST_F(PairingDeskTest, RemovingAnswersTheRemovedPhonesAndOffersNewKeys) {
  load(phones(3));
  // Read after loading, so that key changes made while loading do not count.
  const int keysBefore = keyChanges();
  const auto removed = onDesk([&] {
    return desk->remove([](const PairedDevice& device) { return device.id != "p2"; }, nullptr);
  });
  EXPECT_EQ(removed, (std::set<std::string>{"p1", "p3"}));
  // Two phones go in one call, yet the keys are offered again once and the list is written once.
  EXPECT_EQ(keyChanges(), keysBefore + 1);
  ASSERT_EQ(savedCount(), 1u);
  ASSERT_EQ(saved.back().size(), 1u);
  EXPECT_EQ(saved.back().front().id, "p2");
}

TEST_F(PairingDeskTest, NothingIsRemovedOrWrittenWhileTheStoreIsUnreadable) {
  loadUnreadable(-25293);
  // The predicate matches any phone, so the empty answer comes from the unreadable store and not
  // from the choice of phones.
  const auto removed =
      onDesk([&] { return desk->remove([](const PairedDevice&) { return true; }, nullptr); });
  EXPECT_TRUE(removed.empty());
  EXPECT_EQ(savedCount(), 0u);
}

TEST_F(PairingDeskTest, ALoginWhoseWriteFailedIsWrittenAgainNextTime) {
  load({pairedPhone("aa", 1)});
  // The record is looked up anew for each login, so each one starts from what the desk holds at
  // that moment. The dereference needs "aa" to be loaded.
  const auto login = [&] { onDesk([&] { desk->noteLogin(*desk->device("aa"), "폰"); }); };
  saveSucceeds = false;
  login();
  clock->advance(1h);
  login();
  // Had the first write counted, a login one hour later would not have written, as the end of this
  // test shows.
  EXPECT_EQ(savedCount(), 2u) << "the failed write left the phone as never written";
  saveSucceeds = true;
  login();
  clock->advance(1h);
  login();
  // The third write is the login made right after `saveSucceeds` became true. It succeeds, so the
  // login an hour later finds a recent write and adds none.
  EXPECT_EQ(savedCount(), 3u);
}

// --- the pairing window ---

TEST_F(PairingDeskTest, ThePairingWindowClosesOnItsTimerAndTellsTheListeners) {
  load({pairedPhone("aa", 1)});
  EXPECT_FALSE(onDesk([&] { return desk->pairingOpen(); }));
  onDesk([&] { desk->openPairing(); });
  EXPECT_TRUE(onDesk([&] { return desk->pairingOpen(); }));
  EXPECT_EQ(lastState().openUntil, clock->now() + 300s);
  ASSERT_TRUE(lastState().qr.has_value()) << "a pairing window shows a fresh QR code";

  // Read once the window is open, so that the check at the end sees the change made by closing and
  // not the one that opening may cause.
  const int keysBefore = keyChanges();
  clock->advance(300s);
  EXPECT_FALSE(onDesk([&] { return desk->pairingOpen(); })) << "the date decides at once";
  // The answer to `pairingOpen` changes exactly at 300 seconds, but the published state and the
  // key offer wait for the timer, which has run once this margin has passed too.
  clock->advance(PairingDesk::kCloseMargin);
  EXPECT_EQ(lastState().openUntil, std::nullopt);
  EXPECT_GT(keyChanges(), keysBefore);
}

TEST_F(PairingDeskTest, APasswordPairingEndsTheWindowWhichRunsOnIfThePhoneLeaves) {
  load({pairedPhone("aa", 1)});
  onDesk([&] { desk->openPairing(); });
  // Kept as a date and not as a remaining time, since a resumed window must end when it would have
  // ended anyway.
  const Date end = clock->now() + 300s;

  // The answer is the end that the window had; the caller keeps it and hands it to `resumeWindow`
  // if the phone leaves before the pairing is done.
  const auto ended = onDesk([&] { return desk->endWindowForPairing(); });
  EXPECT_EQ(ended, end);
  EXPECT_FALSE(onDesk([&] { return desk->pairingOpen(); }));
  EXPECT_EQ(lastState().openUntil, std::nullopt);

  clock->advance(100s);
  onDesk([&] { desk->resumeWindow(ended); });
  EXPECT_TRUE(onDesk([&] { return desk->pairingOpen(); }));
  EXPECT_EQ(lastState().openUntil, end);
  // The 100 seconds spent closed are not given back: of the 300, 200 are left. The margin then
  // lets the timer run.
  clock->advance(200s + PairingDesk::kCloseMargin);
  EXPECT_FALSE(onDesk([&] { return desk->pairingOpen(); }));
  EXPECT_EQ(lastState().openUntil, std::nullopt);

  const std::size_t statesBefore = stateCount();
  onDesk([&] { desk->resumeWindow(ended); });
  EXPECT_FALSE(onDesk([&] { return desk->pairingOpen(); })) << "a window past its end stays shut";
  // Nothing is published for a refused resume, so listeners to the state see no window flash open.
  EXPECT_EQ(stateCount(), statesBefore);
}

// --- the QR window ---

TEST_F(PairingDeskTest, ALentTicketIsOfferedToNobodyAndComesBackWhileItsWindowLasts) {
  load({});
  onDesk([&] { desk->openFirstRunQR(); });
  const auto open = openQR();
  ASSERT_TRUE(open.has_value());
  // `ticketKey` gives a list with one key while the ticket can be offered and an empty one while
  // it is lent.
  ASSERT_EQ(onDesk([&] { return desk->ticketKey(); }).size(), 1u);

  const auto taken = onDesk([&] { return desk->takeTicket(open->id); });
  ASSERT_TRUE(taken.has_value());
  EXPECT_TRUE(onDesk([&] { return desk->ticketKey(); }).empty());
  EXPECT_FALSE(onDesk([&] { return desk->takeTicket(open->id); }).has_value()) << "lent once";
  // Lending does not close the window: the state still holds a QR code, marked as in use.
  EXPECT_TRUE(lastState().qr->inUse);

  onDesk([&] { desk->returnTicket(*taken); });
  EXPECT_EQ(onDesk([&] { return desk->ticketKey(); }).size(), 1u);
  EXPECT_FALSE(lastState().qr->inUse);
}

TEST_F(PairingDeskTest, AQRWindowThatRunsOutSaysSoUntilAPhoneIsPaired) {
  load({});
  onDesk([&] { desk->openFirstRunQR(); });
  // The lifetime alone reaches the deadline; the margin is added so that the closing timer has run
  // before the state is read.
  clock->advance(QRWindow::kLifetime + PairingDesk::kCloseMargin);
  EXPECT_EQ(lastState().qr, std::nullopt);
  EXPECT_TRUE(lastState().qrExpired);
  // The reason in the log line tells a window that ran out from one closed by a pairing, which
  // later tests rely on.
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice, "QR window closed (time up)"));

  onDesk([&] { desk->openFirstRunQR(); });
  EXPECT_FALSE(lastState().qrExpired) << "a new window is open";
}

// --- a QR window's ticket, as logins take it and give it back ---

// A first-run QR window is open, with no phone paired.
class QRTickets : public PairingDeskTest {
 protected:
  void SetUp() override {
    load({});
    onDesk([&] { desk->openFirstRunQR(); });
  }

  QRState openState() {
    // Copied and read through `value_or`, so a missing QR code fails the expectation without
    // reading an empty optional.
    auto qr = lastState().qr;
    EXPECT_TRUE(qr.has_value());
    return qr.value_or(QRState{});
  }
  // A hello that proves the open ticket over a made-up exporter.
  LoginVerdict presentTicket(const Bytes& ticket, const std::string& remote = "192.168.1.2") {
    HelloMessage hello;
    hello.deviceName = "새 폰";
    // The hello names the ticket by its ID and proves it with a value made from the ticket and the
    // exporter. The same exporter goes to `verify`, since a proof made over another one would not
    // match.
    hello.deviceID = PairLink::ticketID(ticket);
    const Bytes exporter(32, 0x5A);
    hello.proof = QBASecurity::pairingProof(ticket, exporter);
    return verify(hello, exporter, remote, SessionEntry::lan());
  }
  // The identities of the ticket key the listeners would offer now.
  std::vector<std::string> offeredTickets() {
    std::vector<std::string> names;
    for (const auto& key : onDesk([&] { return desk->ticketKey(); })) names.push_back(key.identity);
    return names;
  }
};

TEST_F(QRTickets, AnOlderWindowsTimersAndTicketsLeaveTheNewOneAlone) {
  const auto first = openState();
  const auto taken = presentTicket(first.ticket);
  // Must hold before `taken()` is used below, which is why it stops the test.
  ASSERT_EQ(taken.kind(), LoginVerdict::Kind::ticket);
  // The first window opened at 0 s and is renewed at 200 s, so its own deadline at 300 s falls
  // inside the life of the second.
  clock->advance(200s);
  onDesk([&] { desk->renewQR(); });
  settle();
  const auto second = openState();
  ASSERT_EQ(second.generation, first.generation + 1);

  // Both calls carry the ticket of the first window. Neither may close the second one or put the
  // old ticket back on offer.
  onDesk([&] { desk->returnTicket(taken.taken()); });
  onDesk([&] { desk->finishTicket(taken.taken()); });
  // 200 s + 100.5 s is just past the first deadline. A timer left over from the first window that
  // did not look at the generation would close the second one here.
  clock->advance(100s + 500ms);  // the first window's deadline
  settle();
  const auto state = lastState();
  ASSERT_TRUE(state.qr.has_value());
  EXPECT_EQ(state.qr->generation, second.generation);
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice,
                            "the phone left before its key went out (the QR window is over)"));
}

TEST_F(QRTickets, ALentTicketIsWithdrawnAndOfferedAgainWhenGivenBackInTime) {
  const auto qr = openState();
  const auto verdict = presentTicket(qr.ticket);
  ASSERT_EQ(verdict.kind(), LoginVerdict::Kind::ticket);
  settle();
  EXPECT_TRUE(openState().inUse);
  // The key is withdrawn while the window stays open, so the listeners stop offering a ticket that
  // a phone already holds.
  EXPECT_THAT(offeredTickets(), IsEmpty());

  // A second phone with the same code while it is lent.
  EXPECT_EQ(
      presentTicket(qr.ticket, "192.168.1.3"),
      LoginVerdict::reject(
          "이 QR은 이미 썼거나 시간이 지났어요. 컴퓨터에서 새 QR을 띄운 뒤 다시 찍어 주세요."));

  // Read after the lending, so that the increase below belongs to giving the ticket back.
  const int offersBefore = keyChanges();
  onDesk([&] { desk->returnTicket(verdict.taken()); });
  settle();
  EXPECT_FALSE(openState().inUse);
  EXPECT_THAT(offeredTickets(), ElementsAre("qba-p:" + PairLink::ticketID(qr.ticket)));
  EXPECT_GT(keyChanges(), offersBefore) << "the listeners are told to offer it again";
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice,
                            "the phone left before its key went out (the QR code works again)"));
}

TEST_F(QRTickets, ATicketGivenBackAfterTheDeadlineIsNotOfferedAgain) {
  const auto qr = openState();
  const auto verdict = presentTicket(qr.ticket);
  ASSERT_EQ(verdict.kind(), LoginVerdict::Kind::ticket);
  // `sleep` moves the time but leaves the closing timer unrun, so the desk still holds the window.
  // `returnTicket` has to compare the date itself, or it would offer the ticket again at 301 s.
  clock->sleep(301s);  // past the deadline, before any timer ran
  onDesk([&] { desk->returnTicket(verdict.taken()); });
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice,
                            "the phone left before its key went out (the QR window is over)"));
  EXPECT_THAT(offeredTickets(), IsEmpty());
}

TEST_F(QRTickets, FinishingEndsTheWindowWithoutMarkingItExpired) {
  const auto verdict = presentTicket(openState().ticket);
  ASSERT_EQ(verdict.kind(), LoginVerdict::Kind::ticket);
  onDesk([&] { desk->finishTicket(verdict.taken()); });
  // Finishing takes the window away at once, without waiting for its deadline.
  EXPECT_FALSE(openQR().has_value());
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice, "QR window closed (paired)"));
  // Goes past the old deadline to show that the timer of a finished window no longer reports that
  // its time ran out.
  clock->advance(301s);
  settle();
  EXPECT_FALSE(logs.contains(LogCategory::server, LogLevel::notice, "QR window closed (time up)"));
}

TEST_F(QRTickets, NoLogLineCarriesTheTicketOrItsID) {
  const auto qr = openState();
  presentTicket(qr.ticket);
  // The ticket was lent just before and the window now runs out as well, so the lines logged at
  // both steps are among those searched for the ID.
  clock->advance(301s);
  settle();
  const std::string id = PairLink::ticketID(qr.ticket);
  for (const auto& message : logs.messages(LogCategory::server)) {
    EXPECT_EQ(message.find(id), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace orva
