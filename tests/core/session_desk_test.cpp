// The server's sessions on their own, on virtual time: phones on the local network reach the desk
// as the local listener hands them over, and what their ends leave behind (the failed-login
// throttle, the books) is read on the desk's queue. The server is played by doubles.
#include "core/session_desk.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_connection.h"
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
      if (phone->startCount() > 0) phone->peerEnds();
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

net::NetError deskTlsError(int alert, bool alertSent) {
  net::NetError error;
  error.kind = net::NetError::Kind::tls;
  error.description = "handshake failed";
  error.tls = net::NetError::Tls{.alert = alert, .alertSent = alertSent, .reason = 0};
  return error;
}

net::NetError deskResetError() {
  net::NetError error;
  error.code = 104;
  error.description = "connection reset by peer";
  return error;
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
    testing::Values(DeskHandshakeEndCase{"BadRecordMacWeSent", deskTlsError(20, true), 1},
                    DeskHandshakeEndCase{"DecryptErrorWeSent", deskTlsError(51, true), 1},
                    DeskHandshakeEndCase{"BadRecordMacThePhoneSent", deskTlsError(20, false), 0},
                    DeskHandshakeEndCase{"UnknownIdentity", deskTlsError(115, true), 0},
                    DeskHandshakeEndCase{"ConnectionReset", deskResetError(), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionDeskTest, ALoggedInSessionEndingWithATLSErrorCountsNothing) {
  const auto phone = connectLocally(kDeskHome);
  say(phone, deviceHello("aa", 1));
  phone->report(net::ConnectionState::failed, deskTlsError(20, true));
  settle();
  EXPECT_EQ(failuresOf(kDeskHome), 0u);
}

}  // namespace
}  // namespace orva
