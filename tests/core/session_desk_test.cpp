// The server's sessions on their own, on virtual time: phones on the local network reach the desk
// as the local listener hands them over, and what their ends leave behind (the failed-login
// throttle, the books) is read on the desk's queue. The server is played by doubles.
#include "core/session_desk.h"

#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_connection.h"
#include "handshake_errors.h"
#include "pairing_desk_fixture.h"
#include "phone/client_message_encoder.h"
#include "phone/password_key_cache.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::pairedPhone;

constexpr const char* kDeskHostID = "5A1E0C2B-0000-4000-8000-00000000D35C";
constexpr const char* kDeskHome = "192.168.1.50";
constexpr const char* kDeskNeighbour = "192.168.1.51";
constexpr const char* kDeskFarAway = "203.0.113.9";
const Bytes kDeskExporter(32, 0xE1);

// The server as the pairing flow sees it: the keychain takes every list, the listeners offer
// every key at once.
class FlowServerStub final : public PairingFlow::Delegate {
 public:
  void pairingChanged(const PairingState&) override {}
  void offerNewKeys(std::function<void()> localOffers) override {
    if (localOffers) localOffers();
  }
  void saveDevices(std::vector<PairedDevice>, std::function<void(bool)> done) override {
    done(true);
  }
  bool isCurrent(const HostSessionRef&) const override { return false; }
  void deviceNoted(const HostSessionRef&, const std::string&) override {}
  void paired(const HostSessionRef&, const HelloMessage&, const PairingFlow::Grant&) override {}
  void removalNotSaved() override {}
};

// The server as the desk sees it: it only counts logins and logouts.
class DeskServerStub final : public SessionDesk::Delegate {
 public:
  void loggedIn(const HostSessionRef&, const ConnectedClient&, bool) override { ++logins; }
  void loggedOut() override { ++logouts; }
  void statsArrived(const StatsMessage&, const std::string&) override {}
  void soundChanged(PhoneSound) override {}
  void otherVersion(std::uint16_t) override {}
  void placeMessage(const HostSessionRef&, const ClientMessage&) override {}

  int logins = 0;
  int logouts = 0;
};

// Phone "aa" is paired with key 01….
class SessionDeskTest : public testing::Test {
 protected:
  void SetUp() override {
    queue->sync([&] {
      flow->desk().load(phone::cachedPasswordKey("ABCD-EFGH"),
                        PairedDeviceStore::Loaded{{pairedPhone("aa", 1)}});
    });
  }

  void TearDown() override {
    for (const auto& phone : phones) {
      phone->peerEnds();
    }
    clock->advance(1s);
    settle();
  }

  void settle() { clock->settle(); }

  // A phone the local listener hands over; once admitted, its TLS handshake completes unless
  // `secure` is false.
  std::shared_ptr<test::FakeConnection> connectLocally(const std::string& host,
                                                       bool secure = true) {
    auto phone = std::make_shared<test::FakeConnection>(nullptr);
    phone->setRemoteEndpoint({host, 50000});
    phone->setKeyingMaterial(kDeskExporter);
    phones.push_back(phone);
    queue->sync([&] { sessions->accept(phone, SessionEntry::lan()); });
    settle();
    if (secure && phone->startCount() > 0) {
      phone->report(net::ConnectionState::ready);
      settle();
    }
    return phone;
  }
  // A phone a door hands over with its own queue, already read from; how it ends is kept in
  // doorEnds.
  std::shared_ptr<test::FakeConnection> throughDoor(const SessionEntry& entry) {
    auto doorQueue = SerialQueue::make("qba.punch.door", SerialQueue::QoS::userInteractive, clock);
    auto phone = std::make_shared<test::FakeConnection>(doorQueue);
    phone->setRemoteEndpoint({kDeskFarAway, 50000});
    phone->setKeyingMaterial(kDeskExporter);
    phone->setStateQuietly(net::ConnectionState::ready);
    phones.push_back(phone);
    queue->sync([&] {
      sessions->accept(phone, entry, doorQueue,
                       [this](PunchedEnd end) { doorEnds.push_back(std::move(end)); });
    });
    settle();
    return phone;
  }
  // A phone arriving the way `kind` names, with that way open.
  std::shared_ptr<test::FakeConnection> arriveThrough(SessionEntry::Kind kind) {
    switch (kind) {
      case SessionEntry::Kind::lan: return connectLocally(kDeskHome);
      case SessionEntry::Kind::wan: {
        queue->sync([&] { relay.openInternet(); });
        auto phone = std::make_shared<test::FakeConnection>(nullptr);
        phone->setRemoteEndpoint({kDeskFarAway, 50000});
        phone->setKeyingMaterial(kDeskExporter);
        phones.push_back(phone);
        queue->sync([&] { sessions->accept(phone, SessionEntry::wan()); });
        settle();
        phone->report(net::ConnectionState::ready);
        settle();
        return phone;
      }
      case SessionEntry::Kind::punched:
        queue->sync([&] { relay.setPunchOpen(true); });
        return throughDoor(SessionEntry::punched("aa"));
      case SessionEntry::Kind::qrDoor:
        queue->sync([&] { flow->desk().openPairing(); });
        return throughDoor(SessionEntry::qrDoor("t"));
    }
    return nullptr;
  }
  void say(const std::shared_ptr<test::FakeConnection>& phone, const ClientMessage& message) {
    const Frame frame = phone::encodeClientMessage(message);
    phone->peerSends(Bytes(frame.begin(), frame.end()));
    settle();
  }
  static HelloMessage deviceHello(std::string deviceID, std::uint8_t keyFill) {
    HelloMessage hello;
    hello.version = host::Welcome::kVersion;
    hello.deviceName = "폰";
    hello.fps = 60;
    hello.deviceID = std::move(deviceID);
    hello.proof = QBASecurity::pairingProof(Bytes(32, keyFill), kDeskExporter);
    return hello;
  }

  std::size_t failuresOf(const std::string& limitKey) {
    return queue->sync([&] {
      const auto& failures = admission.judge().throttle().failures();
      const auto found = failures.find(limitKey);
      return found == failures.end() ? std::size_t{0} : found->second.size();
    });
  }
  // Sessions admitted whose close has not been settled yet.
  std::size_t sessionsInBooks() {
    return queue->sync([&] { return sessions->registry().size(); });
  }
  bool outsideLineLogged() const {
    for (const auto& line : logs.messages(LogCategory::server)) {
      if (line.find("outside") != std::string::npos) return true;
    }
    return false;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  SerialQueueRef queue = SerialQueue::make("qba.server", SerialQueue::QoS::userInitiated, clock);
  test::LogCapture logs;
  std::shared_ptr<FlowServerStub> flowServer = std::make_shared<FlowServerStub>();
  PairingFlowRef flow = PairingFlow::make(queue, clock, kDeskHostID, flowServer);
  OutsideRelay relay{[](const std::string&) { return std::vector<LocalSubnet>{}; }};
  ServerAdmission admission{flow->desk(), relay, clock, [] { return std::vector<LocalSubnet>{}; }};
  std::shared_ptr<DeskServerStub> server = std::make_shared<DeskServerStub>();
  SessionDeskRef sessions = SessionDesk::make(
      SessionDesk::Parts{
          .queue = queue,
          .clock = clock,
          .admission = admission,
          .pairing = *flow,
          .relay = relay,
          .makeSession =
              [this](const Uuid& id, net::ConnectionRef connection, SerialQueueRef sessionQueue) {
                HostSession::Environment environment;
                environment.clock = clock;
                const bool started = sessionQueue != nullptr;
                return HostSession::make(id, std::move(connection), kDeskHostID, "작업실 컴퓨터",
                                         std::move(sessionQueue), started, environment);
              },
      },
      server);
  std::vector<std::shared_ptr<test::FakeConnection>> phones;
  std::vector<PunchedEnd> doorEnds;  // written on the server queue, read once it is idle
};

TEST_F(SessionDeskTest, ALocalSessionLeavesNoOutsideLineAndNothingInTheBooks) {
  const auto phone = connectLocally(kDeskHome);
  say(phone, deviceHello("aa", 1));
  ASSERT_EQ(server->logins, 1);
  clock->advance(90s);
  phone->peerEnds();
  settle();
  EXPECT_EQ(server->logouts, 1);
  EXPECT_FALSE(outsideLineLogged());
  EXPECT_EQ(sessionsInBooks(), 0u);
}

// --- what the books hold once a connection ends ---

struct DeskDeadlineCase {
  const char* name;
  SessionEntry::Kind entry;
  Duration deadline;
  friend void PrintTo(const DeskDeadlineCase& tc, std::ostream* out) { *out << tc.name; }
};

class DeskHandshakeDeadline : public SessionDeskTest,
                              public testing::WithParamInterface<DeskDeadlineCase> {};

TEST_P(DeskHandshakeDeadline, ClosesAPhoneThatHasNotLoggedInAndSettlesItsBooks) {
  const auto phone = arriveThrough(GetParam().entry);
  ASSERT_EQ(sessionsInBooks(), 1u);
  clock->advance(GetParam().deadline - 1ms);
  settle();
  EXPECT_EQ(phone->cancelCount(), 0);
  clock->advance(1ms);
  settle();
  EXPECT_GT(phone->cancelCount(), 0);
  EXPECT_EQ(sessionsInBooks(), 0u);
  EXPECT_EQ(server->logins, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DeskHandshakeDeadline,
    testing::Values(DeskDeadlineCase{"Local", SessionEntry::Kind::lan, 10s},
                    DeskDeadlineCase{"Internet", SessionEntry::Kind::wan, 6s},
                    DeskDeadlineCase{"Punched", SessionEntry::Kind::punched, 6s},
                    DeskDeadlineCase{"QRDoor", SessionEntry::Kind::qrDoor, 6s}),
    [](const auto& info) { return std::string(info.param.name); });

struct DeskOutsideEndCase {
  const char* name;
  std::optional<net::NetError> error;
  const char* why;
  friend void PrintTo(const DeskOutsideEndCase& tc, std::ostream* out) { *out << tc.name; }
};

class DeskOutsideSessionEnd : public SessionDeskTest,
                              public testing::WithParamInterface<DeskOutsideEndCase> {};

TEST_P(DeskOutsideSessionEnd, TellsTheDoorAndLeavesNothingInTheBooks) {
  const auto phone = arriveThrough(SessionEntry::Kind::punched);
  say(phone, deviceHello("aa", 1));
  ASSERT_EQ(server->logins, 1);
  clock->advance(45s);
  say(phone, client::Ping{1});  // still there: a silent phone is let go after a minute
  clock->advance(38'900ms);
  if (GetParam().error) {
    phone->failNextReceive(*GetParam().error);
  } else {
    phone->peerEnds();
  }
  settle();
  EXPECT_THAT(doorEnds,
              testing::ElementsAre(PunchedEnd{
                  .seconds = 83, .why = GetParam().why, .maxQueuedKB = 0, .loggedIn = true}));
  EXPECT_EQ(sessionsInBooks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DeskOutsideSessionEnd,
    testing::Values(DeskOutsideEndCase{"Clean", std::nullopt, "clean"},
                    DeskOutsideEndCase{"Reset", test::connectionResetError(), "posix 104"},
                    DeskOutsideEndCase{"Tls", test::tlsHandshakeError(80, false), "tls 80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionDeskTest, ADoorsConnectionIsBookedOnlyWhileItsWayIsOpen) {
  // The punch way is closed: refused, the door hears so, nothing is booked.
  const auto punched = throughDoor(SessionEntry::punched("aa"));
  EXPECT_GT(punched->cancelCount(), 0);
  EXPECT_EQ(punched->startCount(), 0);
  EXPECT_THAT(doorEnds, testing::ElementsAre(PunchedEnd{0, "refused", 0, false}));
  EXPECT_EQ(sessionsInBooks(), 0u);

  // A QR window is open: the QR door's connection is booked whatever ticket it names.
  queue->sync([&] { flow->desk().openPairing(); });
  clock->advance(299s);
  const auto early = throughDoor(SessionEntry::qrDoor("another-ticket"));
  EXPECT_EQ(early->cancelCount(), 0);
  EXPECT_EQ(sessionsInBooks(), 1u);
  early->peerEnds();
  settle();
  EXPECT_EQ(sessionsInBooks(), 0u);

  // From the window's end, even before its timer ran, it is refused and not booked.
  clock->advance(1s);
  const auto late = throughDoor(SessionEntry::qrDoor("t"));
  EXPECT_GT(late->cancelCount(), 0);
  EXPECT_EQ(sessionsInBooks(), 0u);
}

// --- failed logins ---

TEST_F(SessionDeskTest, ASuccessfulLoginClearsTheFailuresOfItsOwnKeyOnly) {
  for (const char* host : {kDeskHome, kDeskNeighbour}) {
    say(connectLocally(host), deviceHello("aa", 9));  // a wrong key
  }
  ASSERT_EQ(failuresOf(kDeskHome), 1u);
  ASSERT_EQ(failuresOf(kDeskNeighbour), 1u);

  say(connectLocally(kDeskHome), deviceHello("aa", 1));
  EXPECT_EQ(failuresOf(kDeskHome), 0u);
  EXPECT_EQ(failuresOf(kDeskNeighbour), 1u);
}

struct DeskHandshakeEndCase {
  const char* name;
  net::NetError error;
  std::size_t failures;
  friend void PrintTo(const DeskHandshakeEndCase& tc, std::ostream* out) { *out << tc.name; }
};

class DeskHandshakeEnd : public SessionDeskTest,
                         public testing::WithParamInterface<DeskHandshakeEndCase> {};

TEST_P(DeskHandshakeEnd, OnlyAProvedWrongKeyCountsAsAFailedLogin) {
  const auto phone = connectLocally(kDeskHome, /*secure=*/false);
  phone->report(net::ConnectionState::failed, GetParam().error);
  settle();
  EXPECT_GT(phone->cancelCount(), 0) << "closed";
  EXPECT_EQ(failuresOf(kDeskHome), GetParam().failures);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, DeskHandshakeEnd,
    testing::Values(
        DeskHandshakeEndCase{"BadRecordMacWeSent", test::tlsHandshakeError(20, true), 1},
        DeskHandshakeEndCase{"DecryptErrorWeSent", test::tlsHandshakeError(51, true), 1},
        DeskHandshakeEndCase{"BadRecordMacThePhoneSent", test::tlsHandshakeError(20, false), 0},
        DeskHandshakeEndCase{"UnknownIdentity", test::tlsHandshakeError(115, true), 0},
        DeskHandshakeEndCase{"ConnectionReset", test::connectionResetError(), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionDeskTest, ALoggedInSessionEndingWithATLSErrorCountsNothing) {
  const auto phone = connectLocally(kDeskHome);
  say(phone, deviceHello("aa", 1));
  phone->report(net::ConnectionState::failed, test::tlsHandshakeError(20, true));
  settle();
  EXPECT_EQ(failuresOf(kDeskHome), 0u);
}

}  // namespace
}  // namespace orva
