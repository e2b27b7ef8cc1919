// A phone that logged in by password or QR ticket gets a key of its own: the record is stored,
// the listeners offer the key, and only then does the phone hear it. Also the paired-phone list's
// removals and the access password's change, as the logged-in phone sees them.
#include <gmock/gmock.h>

#include <mutex>

#include "host_server_session_fixture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::pairedPhone;
using test::ServerSessionTest;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

// Compared with the notice text character for character. The same words are held until the picture
// for a password login, but sent at once to a phone that came by QR ticket.
constexpr const char* kLimitNotice =
    "Mac에 등록된 기기가 20대라 이 아이폰을 등록하지 못했습니다. Mac 메뉴 막대의 ORVA 아이콘에서 "
    "안 쓰는 기기를 지워 주세요.";
constexpr const char* kKeychainNotice =
    "Mac 키체인에 저장하지 못해 이 아이폰을 등록하지 못했습니다. 다음에도 비밀번호로 "
    "연결됩니다.";
constexpr const char* kPasswordChangedNotice = "Mac의 접속 비밀번호가 바뀌어 연결을 종료합니다.";

// Keeps the order of the list, so an ElementsAre on the result checks each phone's place as well
// as its presence.
std::vector<std::string> idsOf(const std::vector<PairedDevice>& devices) {
  std::vector<std::string> ids;
  for (const auto& device : devices) ids.push_back(device.id);
  return ids;
}

// `count` phones "p00", "p01", … of installs "install-1", "install-2", ….
std::vector<PairedDevice> phonesPaired(int count) {
  std::vector<PairedDevice> devices;
  // Install number and key byte run one ahead of the id: index 4 gives "p04" with key bytes of 5
  // and install "install-5". Tests that pair again as "install-5" therefore look at entry 4.
  for (int index = 0; index < count; ++index) {
    devices.push_back(pairedPhone((index < 10 ? "p0" : "p") + std::to_string(index),
                                  static_cast<std::uint8_t>(index + 1)));
  }
  return devices;
}

// Follows one pairing through what the fixture records: the lists handed to saveDevices, the keys
// the local listener offers, and the frames the phone was sent. A test can stop between two of
// these steps because a rebind only becomes ready when bindLocalListener() is called.
class PairingIssue : public ServerSessionTest {
 protected:
  // Starts the server with these phones and, when any is paired, opens the pairing window.
  void startPairing(std::vector<PairedDevice> devices = {}) {
    // Read before the move below, since a moved-from vector can no longer be relied on to tell
    // whether phones were given.
    const bool windowNeeded = !devices.empty();
    startWithPhones(std::move(devices));
    // With no phone paired the password is accepted without a window, so a password login needs
    // nothing more. The QR code does not come with this path; a test that wants it opens it
    // itself.
    if (!windowNeeded) return;
    server->openPairing();
    settle();
    bindLocalListener();
  }

  // Takes the fixture's lock, which is a plain std::mutex, so a test that already holds a guard
  // must read `saved` directly. An empty history fails the test but still returns an empty list,
  // because back() on an empty vector is undefined.
  std::vector<PairedDevice> lastSaved() {
    std::lock_guard guard(lock);
    EXPECT_FALSE(saved.empty());
    return saved.empty() ? std::vector<PairedDevice>{} : saved.back();
  }

  std::vector<QBASecurity::PSK> latestLocalKeys() const {
    return listenerOn(kLocalPort)->parameters().keys;
  }
  // Matches the identity only. A test that cares about the key bytes compares the whole PSK from
  // latestLocalKeys().
  bool localListenerOffers(const std::string& identity) const {
    for (const auto& key : latestLocalKeys()) {
      if (key.identity == identity) return true;
    }
    return false;
  }

  // Lets each rebind of the local listener become ready until one offers the new device's key;
  // the phone must not hear its key before that one is ready too. Then that one is readied.
  void readyTheBindThatOffers(const std::string& deviceID,
                              const std::shared_ptr<test::FakeConnection>& phone) {
    // The offer is checked before each bind, so the loop stops with the offering bind still
    // pending and the last line of this method readies it. The limit of four keeps a key that is
    // never offered from looping forever; the assertion after the loop then reports it.
    for (int rebind = 0; rebind < 4 && !localListenerOffers("qba-d:" + deviceID); ++rebind) {
      EXPECT_THAT(pairedTo(phone), IsEmpty()) << "before the listener offered the key";
      bindLocalListener();
    }
    // An ASSERT in a helper leaves only the helper, so the calling test runs on and its own checks
    // may fail as well.
    ASSERT_TRUE(localListenerOffers("qba-d:" + deviceID));
    EXPECT_THAT(pairedTo(phone), IsEmpty()) << "before the bind offering the key was ready";
    bindLocalListener();
  }

  // Counts messages of the server category that equal the text exactly; a longer line that merely
  // contains it is not counted.
  std::size_t linesLogged(const std::string& text) const {
    std::size_t count = 0;
    for (const auto& line : logs.messages(LogCategory::server)) count += line == text ? 1 : 0;
    return count;
  }
};

// --- a password pairing ---

TEST_F(PairingIssue, APasswordPairingIsStoredAndOfferedBeforeThePhoneHearsItsKey) {
  startPairing();
  server->openFirstRunQR();
  settle();
  bindLocalListener();
  const auto phone = connectLocally(kHome);
  say(phone, passwordHello("새 폰", "install-new"));

  // Nothing has been rebound since the hello, so finding the record here shows that storing comes
  // before offering the key.
  const auto stored = lastSaved();
  ASSERT_EQ(stored.size(), 1u);
  const PairedDevice record = stored.front();
  // The id is new and random, 32 lower-case hex digits, so tests read it from the saved list
  // instead of expecting a fixed value.
  EXPECT_THAT(record.id, testing::MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(record.name, "새 폰");
  EXPECT_EQ(record.installID, "install-new");
  EXPECT_EQ(record.key.size(), 32u);
  // Exact equality holds because time is virtual and has not been advanced since the hello.
  EXPECT_EQ(record.pairedAt, clock->now());
  EXPECT_EQ(record.lastSeen, clock->now());
  EXPECT_EQ(lastState().devices, stored);

  readyTheBindThatOffers(record.id, phone);
  // Compares identity and key together: the listener must offer the very key that was stored, and
  // the next line expects the phone to be told the same one.
  EXPECT_THAT(latestLocalKeys(), Contains(QBASecurity::PSK{"qba-d:" + record.id, record.key}));
  EXPECT_THAT(pairedTo(phone), ElementsAre(host::Paired{server->hostID(), record.id, record.key}));
  EXPECT_THAT(noticesTo(phone), IsEmpty());
  EXPECT_FALSE(isClosed(phone));

  // The two flags are false for a password login on the home network. The first tells a QR
  // pairing, the second one that came through the QR door.
  EXPECT_THAT(pairedReports, ElementsAre(PairedReport{"새 폰", false, false}));
  EXPECT_THAT(localPhones, ElementsAre(kHome));
  EXPECT_THAT(clientChangesSoFar(),
              ElementsAre(ClientChange{"새 폰", false}, ClientChange{"새 폰", false, record.id}))
      << "known by the password until its key went out, then by its new id";
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice,
                            "QR window closed (paired by password)"));
  EXPECT_FALSE(shownQR().has_value());
}

// The panel tells the logged-in phone's row by its id: a password login has none until its key
// goes out, then the same login is reported again with it, and the report is cleared when it
// leaves.
TEST_F(PairingIssue, TheClientReportCarriesTheIDAPasswordLoginWasJustGiven) {
  // The registered phone has the same name as the one about to log in, but another install. A
  // report that looked its id up by name would come out as "aa" and fail below.
  startPairing({pairedPhone("aa", 1, "폰")});
  const auto phone = connectLocally(kHome);
  say(phone, passwordHello("폰", "install-new"));
  EXPECT_THAT(clientChangesSoFar(), ElementsAre(ClientChange{"폰", false}));

  // An unknown install is appended, so the new record is the last entry, after "aa".
  const std::string id = lastSaved().back().id;
  ASSERT_NE(id, "aa");
  readyTheBindThatOffers(id, phone);
  EXPECT_THAT(clientChangesSoFar(),
              ElementsAre(ClientChange{"폰", false}, ClientChange{"폰", false, id}))
      << "the new id, never the registered phone of the same name";
  const auto sessions = clientSessionsSoFar();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_TRUE(sessions[0].has_value());
  EXPECT_EQ(sessions[1], sessions[0]) << "both reports are about one login";

  phone->peerEnds();
  settle();
  // A default ClientChange is the cleared report: no phone is logged in.
  EXPECT_EQ(clientChangesSoFar().back(), ClientChange{});
}

// The entry is found by install id, not by name or device id: "install-1" belongs to "aa". Its
// slot stays first, while id, name and key are all new, so the old key stops working once the
// listener is rebound.
TEST_F(PairingIssue, ARepairingFromTheSameInstallReplacesItsEntryInPlace) {
  startPairing({pairedPhone("aa", 1), pairedPhone("bb", 2)});
  const auto phone = connectLocally(kHome);
  say(phone, passwordHello("새 이름", "install-1"));

  const auto stored = lastSaved();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_NE(stored[0].id, "aa");
  EXPECT_EQ(stored[0].installID, "install-1");
  EXPECT_EQ(stored[0].name, "새 이름");
  EXPECT_NE(stored[0].key, Bytes(32, 1));
  EXPECT_EQ(stored[1], pairedPhone("bb", 2)) << "the other phone keeps its place and key";

  readyTheBindThatOffers(stored[0].id, phone);
  EXPECT_THAT(pairedTo(phone),
              ElementsAre(host::Paired{server->hostID(), stored[0].id, stored[0].key}));
  EXPECT_FALSE(localListenerOffers("qba-d:aa")) << "the old key is no longer offered";
  EXPECT_TRUE(localListenerOffers("qba-d:bb"));
}

TEST_F(PairingIssue, WithTwentyPhonesANewInstallHearsTheLimitAfterThePictureAndStays) {
  startPairing(phonesPaired(20));
  // Counted after the window's own bind, so any later attempt would come from the login.
  const std::size_t binds = listeners->attemptCount();
  const auto phone = connectLocally(kHome);
  say(phone, passwordHello("새 폰", "install-new"));

  // Phones given at start are loaded, not saved, so the history stays empty until the server
  // itself writes.
  EXPECT_EQ(savedCount(), 0u);
  EXPECT_EQ(lastState().devices.size(), 20u);
  EXPECT_EQ(listeners->attemptCount(), binds) << "no key was added";
  EXPECT_THAT(phone->sentFrames(), IsEmpty()) << "an advisory notice waits for the picture";

  // The acknowledgement of the first frame is what releases a held notice; before it the phone had
  // been sent nothing.
  say(phone, client::FrameAck{1});
  EXPECT_THAT(noticesTo(phone), ElementsAre(kLimitNotice));
  EXPECT_FALSE(isClosed(phone));
  EXPECT_TRUE(phoneLoggedIn()) << "still logged in by password";
}

// The limit is on the length of the list. Replacing entry 4 leaves it at 20, so a full list
// refuses new installs but not one it already holds.
TEST_F(PairingIssue, WithTwentyPhonesARepairingOfAListedInstallSucceeds) {
  startPairing(phonesPaired(20));
  const auto phone = connectLocally(kHome);
  say(phone, passwordHello("새 폰", "install-5"));

  const auto stored = lastSaved();
  ASSERT_EQ(stored.size(), 20u);
  EXPECT_NE(stored[4].id, "p04");
  EXPECT_EQ(stored[4].installID, "install-5");
  readyTheBindThatOffers(stored[4].id, phone);
  EXPECT_EQ(pairedTo(phone).size(), 1u);
}

// saveDevices is given the whole list, and here the list in memory is empty only because the store
// could not be read. A write would therefore carry none of the phones that are in the store.
TEST_F(PairingIssue, AnUnreadableStoreIssuesNoKeyAndTheSessionStaysOnThePassword) {
  startWithUnreadableStore();
  const std::size_t binds = listeners->attemptCount();
  const auto phone = connectLocally(kHome);
  say(phone, passwordHello());
  // Would release a held notice, so the empty frame list below shows that none was waiting either.
  say(phone, client::FrameAck{1});
  EXPECT_EQ(savedCount(), 0u);
  EXPECT_THAT(lastState().devices, IsEmpty());
  EXPECT_EQ(listeners->attemptCount(), binds);
  EXPECT_THAT(phone->sentFrames(), IsEmpty()) << "not even a notice";
  EXPECT_FALSE(isClosed(phone));
  EXPECT_TRUE(phoneLoggedIn());
}

// --- what takes a pairing back ---

TEST_F(PairingIssue, AFailedKeychainWriteTakesTheRecordBackAndTheSessionStays) {
  saveSucceeds = false;
  startPairing();
  const auto phone = connectLocally(kHome);
  const std::size_t binds = listeners->attemptCount();
  say(phone, passwordHello());

  // Held to the end of the test, so the members are read directly; lastSaved() and lastState()
  // would lock the same mutex again.
  std::lock_guard guard(lock);
  // The fake records each list before it returns false, so failed writes show up too: first the
  // list with the new phone, then the list without it.
  ASSERT_EQ(saved.size(), 2u) << "written with the record, then without";
  EXPECT_EQ(saved[0].size(), 1u);
  EXPECT_THAT(saved[1], IsEmpty());
  EXPECT_THAT(states.back().devices, IsEmpty());
  EXPECT_EQ(listeners->attemptCount(), binds) << "the key was never offered";
  EXPECT_THAT(phone->sentFrames(), IsEmpty());
  EXPECT_FALSE(isClosed(phone));
}

TEST_F(PairingIssue, TheKeychainNoticeWaitsForThePicture) {
  saveSucceeds = false;
  startPairing();
  const auto phone = connectLocally(kHome);
  say(phone, passwordHello());
  // Without this acknowledgement the notice would still be held, as the empty frame list of the
  // test before shows.
  say(phone, client::FrameAck{1});
  EXPECT_THAT(noticesTo(phone), ElementsAre(kKeychainNotice));
  EXPECT_THAT(pairedTo(phone), IsEmpty());
  EXPECT_TRUE(phoneLoggedIn());
}

// How a phone stops being the logged-in one while its key waits for the listener.
enum class Gone { left, replaced };

struct GoneCase {
  const char* name;
  Gone how;
  // Lets GoogleTest print the case by its name instead of dumping its bytes.
  friend void PrintTo(const GoneCase& tc, std::ostream* out) { *out << tc.name; }
};

// Both ways must end alike: a key that never reached its phone leaves no record behind, whether
// the phone hung up or lost its place to another.
class KeyNotYetSent : public PairingIssue, public testing::WithParamInterface<GoneCase> {};

TEST_P(KeyNotYetSent, TheRecordIsTakenBackAndThePairingWindowResumes) {
  startPairing({pairedPhone("aa", 1)});
  // Kept to prove that the resumed window has its first end, not a fresh full length counted from
  // the failed pairing.
  const auto windowEnd = lastState().openUntil;
  ASSERT_TRUE(windowEnd.has_value());
  clock->advance(60s);
  const auto phone = connectLocally(kHome);
  say(phone, passwordHello());
  ASSERT_EQ(lastSaved().size(), 2u);
  EXPECT_FALSE(lastState().openUntil.has_value()) << "the window ends once the record is stored";

  // Both branches run before the bind with the new key is ready, so the record is already stored
  // but the phone has not been told.
  if (GetParam().how == Gone::left) {
    phone->peerEnds();
    settle();
  } else {
    // "aa" is already registered and proves its own key, so this login replaces the waiting phone
    // without starting a pairing of its own.
    say(connectLocally("192.168.1.51"), deviceHello("aa", 1));
    EXPECT_THAT(noticesTo(phone), ElementsAre(test::kReplacedNotice));
  }
  bindLocalListener();  // the bind offering the new key
  EXPECT_THAT(pairedTo(phone), IsEmpty());
  EXPECT_THAT(idsOf(lastSaved()), ElementsAre("aa")) << "the list is written again without it";
  EXPECT_THAT(idsOf(lastState().devices), ElementsAre("aa"));
  EXPECT_EQ(lastState().openUntil, windowEnd) << "the window runs on until its earlier end";
  EXPECT_TRUE(localListenerOffers("qba-v1")) << "the password works again while it runs";
  EXPECT_THAT(pairedReports, IsEmpty());

  // The 60 s before the login and these 240 s make 300 s, at which the window is still published.
  // Half a second later it is gone, so the interrupted pairing neither lengthened nor shortened
  // it.
  clock->advance(240s);
  settle();
  EXPECT_EQ(lastState().openUntil, windowEnd);
  clock->advance(500ms);
  settle();
  EXPECT_FALSE(lastState().openUntil.has_value());
}

// The case name becomes part of the test's name, so it must be unique here and hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Ways, KeyNotYetSent,
                         testing::Values(GoneCase{"PhoneLeft", Gone::left},
                                         GoneCase{"AnotherPhoneLoggedIn", Gone::replaced}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a QR pairing ---

struct QRPairingCase {
  const char* name;
  bool throughDoor;
  const char* place;
  friend void PrintTo(const QRPairingCase& tc, std::ostream* out) { *out << tc.name; }
};

// Runs one pairing along both routes. They differ only in how the phone connects and in what the
// reports and the log say about its origin.
class QRPairing : public PairingIssue, public testing::WithParamInterface<QRPairingCase> {};

TEST_P(QRPairing, AddsASecondEntryForAKnownInstallAndSaysWhereItCameFrom) {
  startPairing({pairedPhone("aa", 1)});
  const auto open = shownQR();
  ASSERT_TRUE(open.has_value());
  // Proves the ticket's key under the ticket's id, yet names the install that "aa" already has. By
  // password this would replace "aa"; by ticket it must add a second entry.
  const auto hello = helloProving(open->key, open->id, "새 폰", "install-1");
  const auto phone =
      GetParam().throughDoor ? throughQRDoor("203.0.113.9", open->id) : connectLocally(kHome);
  say(phone, hello);

  const auto stored = lastSaved();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], pairedPhone("aa", 1)) << "a QR pairing never replaces";
  EXPECT_EQ(stored[1].installID, "install-1");
  // Exactly one line: the log must mention the older pairing that stays, and must not repeat it.
  EXPECT_EQ(linesLogged("QR ticket paired as a new entry (an older pairing of this install "
                        "stays)"),
            1u);

  readyTheBindThatOffers(stored[1].id, phone);
  EXPECT_THAT(pairedTo(phone),
              ElementsAre(host::Paired{server->hostID(), stored[1].id, stored[1].key}));
  EXPECT_THAT(pairedReports, ElementsAre(PairedReport{"새 폰", true, GetParam().throughDoor}));
  EXPECT_THAT(clientChangesSoFar(),
              ElementsAre(ClientChange{"새 폰", GetParam().throughDoor},
                          ClientChange{"새 폰", GetParam().throughDoor, stored[1].id}))
      << "a ticket login is known by its ticket alone until its key went out";
  EXPECT_TRUE(logs.contains(LogCategory::server, LogLevel::notice,
                            std::string("a phone paired by QR (") + GetParam().place + ")"));
  // A ticket is used up by the pairing, so its window closes.
  EXPECT_FALSE(shownQR().has_value());
}

INSTANTIATE_TEST_SUITE_P(Ways, QRPairing,
                         testing::Values(QRPairingCase{"HomeNetwork", false, "home network"},
                                         QRPairingCase{"QRDoor", true, "helper"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Why a QR pairing cannot be issued; a ticket cannot be turned into a password login, so the
// phone is let go and the code works again.
enum class TicketRefusal { limit, keychain };

struct TicketRefusalCase {
  const char* name;
  TicketRefusal why;
  const char* notice;
  friend void PrintTo(const TicketRefusalCase& tc, std::ostream* out) { *out << tc.name; }
};

class QRPairingRefused : public PairingIssue,
                         public testing::WithParamInterface<TicketRefusalCase> {};

// Both refusals must leave things as they were before the login: the same ticket on show, free to
// be used, and no phone added.
TEST_P(QRPairingRefused, ClosesThePhoneWithWhyAndGivesTheTicketBack) {
  if (GetParam().why == TicketRefusal::keychain) saveSucceeds = false;
  // The keychain case still needs one phone, because startPairing() opens the window, and with it
  // the QR code, only when the list is not empty.
  startPairing(phonesPaired(GetParam().why == TicketRefusal::limit ? 20 : 1));
  const auto open = shownQR();
  ASSERT_TRUE(open.has_value());
  const auto phone = connectLocally(kHome);
  say(phone, helloProving(open->key, open->id, "새 폰", "install-new"));

  EXPECT_THAT(noticesTo(phone), ElementsAre(GetParam().notice)) << "sent at once, not held";
  // The close follows the notice after a short delay, which virtual time must pass before the
  // connection counts as closed.
  clock->advance(200ms);
  settle();
  EXPECT_TRUE(isClosed(phone));
  const auto after = shownQR();
  ASSERT_TRUE(after.has_value());
  // The same generation means the same code is still on show, so the owner does not have to open a
  // new one.
  EXPECT_EQ(after->generation, open->generation);
  EXPECT_FALSE(after->lent) << "the code works again";
  EXPECT_EQ(lastState().devices.size(), GetParam().why == TicketRefusal::limit ? 20u : 1u);
  EXPECT_THAT(pairedReports, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, QRPairingRefused,
    testing::Values(TicketRefusalCase{"TwentyPhones", TicketRefusal::limit, kLimitNotice},
                    TicketRefusalCase{"KeychainFailed", TicketRefusal::keychain, kKeychainNotice}),
    [](const auto& info) { return std::string(info.param.name); });

// --- removals ---

TEST_F(PairingIssue, RemovingTheLoggedInPhoneClosesItAndRemovingAnotherDoesNot) {
  startWithPhones({pairedPhone("aa", 1), pairedPhone("bb", 2)});
  const auto phone = connectLocally(kHome);
  say(phone, deviceHello("aa", 1));

  server->removeDevice("bb");
  settle();
  EXPECT_THAT(idsOf(lastSaved()), ElementsAre("aa"));
  EXPECT_THAT(phone->sentFrames(), IsEmpty());
  bindLocalListener();
  EXPECT_FALSE(localListenerOffers("qba-d:bb"));

  server->removeDevice("aa");
  settle();
  EXPECT_THAT(lastSaved(), IsEmpty());
  EXPECT_THAT(noticesTo(phone), ElementsAre(test::kRemovedNotice))
      << "a closing notice does not wait for the picture";
  clock->advance(200ms);
  settle();
  EXPECT_TRUE(isClosed(phone));
  EXPECT_EQ(clientChangesSoFar().back(), ClientChange{});
  bindLocalListener();
  EXPECT_FALSE(localListenerOffers("qba-d:aa"));
}

// The phone logged in without an id and got one during the session. Removing that id must find the
// running session, or a removed phone would stay connected.
TEST_F(PairingIssue, APhoneJustPairedIsKnownByItsNewIDAndRemovedWithIt) {
  startPairing();
  const auto phone = connectLocally(kHome);
  say(phone, passwordHello());
  const std::string id = lastSaved().front().id;
  readyTheBindThatOffers(id, phone);
  ASSERT_EQ(pairedTo(phone).size(), 1u);

  server->removeDevice(id);
  settle();
  EXPECT_THAT(noticesTo(phone), ElementsAre(test::kRemovedNotice));
  EXPECT_THAT(lastSaved(), IsEmpty());
}

TEST_F(PairingIssue, RemovingAnUnlistedPhoneChangesAndWritesNothing) {
  startWithPhones({pairedPhone("aa", 1)});
  // Baselines taken after the start, so that any state published or bind attempted from here on
  // belongs to the removal.
  const std::size_t published = stateCount();
  const std::size_t binds = listeners->attemptCount();
  server->removeDevice("zz");
  settle();
  EXPECT_EQ(savedCount(), 0u);
  EXPECT_EQ(stateCount(), published);
  EXPECT_EQ(listeners->attemptCount(), binds);
}

TEST_F(PairingIssue, ARemovalThatCannotBeWrittenSaysSoAndStaysInMemory) {
  startWithPhones({pairedPhone("aa", 1), pairedPhone("bb", 2)});
  {
    // saveDevices reads this flag under the same lock. The block releases it before the removal,
    // whose callback would otherwise wait for it.
    std::lock_guard guard(lock);
    saveSucceeds = false;
  }
  server->removeDevice("aa");
  settle();
  std::lock_guard guard(lock);
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(),
            std::make_pair(std::string("등록 지우기를 저장하지 못했습니다. Mac을 다시 시작하기 "
                                       "전에 다시 지워 주세요."),
                           std::optional<std::uint16_t>()));
  // Unlike a new pairing, a removal is not undone when the write fails: "aa" is gone for as long
  // as the server runs, and the status tells the owner to remove it again before a restart.
  EXPECT_THAT(idsOf(states.back().devices), ElementsAre("bb"));
}

// The store counts as unread, not as empty, so even removing all phones must not write a list or
// publish a state.
TEST_F(PairingIssue, NothingIsRemovedWhileTheStoreCannotBeRead) {
  startServerWithUnreadableStore(-25300);
  const std::size_t published = stateCount();
  server->removeAllDevices();
  settle();
  EXPECT_EQ(savedCount(), 0u);
  EXPECT_EQ(stateCount(), published);
}

// --- a new access password ---

enum class LoggedInBy { passwordUnpaired, passwordPaired, deviceKey };

struct PasswordChangeCase {
  const char* name;
  LoggedInBy by;
  bool closed;
  friend void PrintTo(const PasswordChangeCase& tc, std::ostream* out) { *out << tc.name; }
};

class PasswordChange : public PairingIssue,
                       public testing::WithParamInterface<PasswordChangeCase> {};

TEST_P(PasswordChange, ClosesOnlyASessionStillKnownByTheOldPassword) {
  std::shared_ptr<test::FakeConnection> phone;
  switch (GetParam().by) {
    case LoggedInBy::passwordUnpaired:
      saveSucceeds = false;  // the pairing is taken back: the phone stays on the password
      startPairing();
      phone = connectLocally(kHome);
      say(phone, passwordHello());
      break;
    case LoggedInBy::passwordPaired:
      startPairing();
      phone = connectLocally(kHome);
      say(phone, passwordHello());
      // The phone moves from the password to its own key only when that key goes out, so the
      // pairing has to be carried through to the end here.
      readyTheBindThatOffers(lastSaved().front().id, phone);
      ASSERT_EQ(pairedTo(phone).size(), 1u);
      break;
    case LoggedInBy::deviceKey:
      startPairing({pairedPhone("aa", 1)});
      phone = connectLocally(kHome);
      say(phone, deviceHello("aa", 1));
      break;
  }
  // The paired phone has already been sent its key, so the count is compared with this one rather
  // than with zero.
  const std::size_t framesBefore = phone->sentFrames().size();

  server->updatePassword("WXYZ-2345");
  settle();
  // Gives a delayed close time to happen; without it, a session expected to stay open could pass
  // too early.
  clock->advance(200ms);
  settle();
  EXPECT_EQ(isClosed(phone), GetParam().closed);
  if (GetParam().closed) {
    EXPECT_THAT(noticesTo(phone), ElementsAre(kPasswordChangedNotice));
  } else {
    EXPECT_EQ(phone->sentFrames().size(), framesBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Logins, PasswordChange,
    testing::Values(PasswordChangeCase{"PasswordWithoutPairing", LoggedInBy::passwordUnpaired,
                                       true},
                    PasswordChangeCase{"PasswordPaired", LoggedInBy::passwordPaired, false},
                    PasswordChangeCase{"DeviceKey", LoggedInBy::deviceKey, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PairingIssue, ANewPasswordIsOfferedAtOnceWhilePairingIsOpen) {
  startPairing();
  server->updatePassword("WXYZ-2345");
  settle();
  bindLocalListener();
  const auto keys = latestLocalKeys();
  ASSERT_FALSE(keys.empty());
  // The password's key comes first in the offer. The expected bytes come from the same derivation
  // the fixture gives the server, applied to the new password.
  EXPECT_EQ(keys.front(), (QBASecurity::PSK{"qba-v1", phone::cachedPasswordKey("WXYZ-2345")}));
}

}  // namespace
}  // namespace orva
