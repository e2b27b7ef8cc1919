#include "core/pairing_flow.h"

#include <gmock/gmock.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_connection.h"
#include "pairing_desk_fixture.h"
#include "phone/password_key_cache.h"
#include "protocol/pair_link.h"
#include "session_phone.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

// The three steps a logged-in phone's key takes (the desk writes the pairing down, the keychain
// takes it, the listeners offer it) with the server played by a delegate that holds each step
// until the test lets it go, so a test can break in between.
namespace orva {
namespace {

using Grant = PairingFlow::Grant;
using testing::IsEmpty;
using testing::SizeIs;

constexpr const char* kFlowHostID = "5A1E0C2B-0000-4000-8000-00000000C0DE";
constexpr const char* kFlowKeychainNotice =
    "Mac 키체인에 저장하지 못해 이 아이폰을 등록하지 못했습니다. 다음에도 비밀번호로 연결됩니다.";

// The server as the flow sees it: it keeps the keychain's answer and the listeners' offer until
// the test gives them, and records everything else.
class ServerDouble final : public PairingFlow::Delegate {
 public:
  void pairingChanged(const PairingState&) override {}
  void offerNewKeys(std::function<void()> localOffers) override {
    ++offers;
    if (localOffers) pendingOffer = std::move(localOffers);
  }
  void saveDevices(std::vector<PairedDevice> devices, std::function<void(bool)> done) override {
    saved.push_back(std::move(devices));
    pendingSave = std::move(done);
  }
  bool isCurrent(const HostSessionRef& session) const override { return session == current; }
  void deviceNoted(const HostSessionRef&, const std::string& deviceID) override {
    noted.push_back(deviceID);
  }
  void paired(const HostSessionRef&, const HelloMessage& hello, const Grant& grant) override {
    pairedNames.push_back(hello.deviceName);
    pairedByTicket.push_back(grant.byTicket());
  }
  void removalNotSaved() override { ++removalsNotSaved; }

  HostSessionRef current;
  std::function<void(bool)> pendingSave;
  std::function<void()> pendingOffer;
  std::vector<std::vector<PairedDevice>> saved;
  std::vector<std::string> noted;
  std::vector<std::string> pairedNames;
  std::vector<bool> pairedByTicket;
  int offers = 0;
  int removalsNotSaved = 0;
};

class PairingFlowTest : public testing::Test {
 protected:
  template <typename Step>
  auto onQueue(Step step) {
    return queue->sync(step);
  }

  void SetUp() override {
    onQueue([&] {
      flow->desk().load(phone::cachedPasswordKey("ABCD-EFGH"), PairedDeviceStore::Loaded{{}});
    });
    session = makeSession();
    server->current = session;
  }

  void TearDown() override {
    connection->peerEnds();
    clock->advance(std::chrono::seconds(1));
    clock->settle();
  }

  HostSessionRef makeSession() {
    connection = std::make_shared<test::FakeConnection>(sessionQueue);
    connection->setStateQuietly(net::ConnectionState::ready);
    HostSession::Environment environment;
    environment.clock = clock;
    return HostSession::make(Uuid::random(), connection, kFlowHostID, "작업실 컴퓨터", sessionQueue,
                             true, environment);
  }

  // A ticket of a fresh QR window, lent to the phone that logs in with it.
  Grant ticketGrant() {
    return onQueue([&] {
      flow->desk().openFirstRunQR();
      const auto taken = flow->desk().takeTicket(flow->desk().qr().current()->id);
      EXPECT_TRUE(taken.has_value());
      return Grant{Grant::Kind::ticket, taken.value_or(QRWindow::Taken{}),
                   SessionEntry::qrDoor("t")};
    });
  }
  static Grant passwordGrant() { return Grant{Grant::Kind::password, {}, SessionEntry::lan()}; }

  void issue(const Grant& grant) {
    HelloMessage hello = test::phoneHello();
    hello.deviceName = "새 폰";
    hello.installID = "install-new";
    onQueue([&] { flow->issue(session, hello, grant); });
  }
  void keychainAnswers(bool ok) {
    ASSERT_TRUE(server->pendingSave) << "the keychain was not asked";
    onQueue([&] { std::exchange(server->pendingSave, nullptr)(ok); });
  }
  void listenersOffer() {
    ASSERT_TRUE(server->pendingOffer) << "the listeners were not asked to offer the key";
    onQueue([&] { std::exchange(server->pendingOffer, nullptr)(); });
  }

  std::vector<host::Paired> pairedToPhone() {
    clock->settle();
    return test::messagesOf<host::Paired>(test::sentMessages(*connection));
  }
  std::vector<std::string> closingNotices() {
    clock->settle();
    std::vector<std::string> texts;
    for (const auto& notice : test::messagesOf<host::Notice>(test::sentMessages(*connection))) {
      texts.push_back(notice.text);
    }
    return texts;
  }
  std::size_t listed() {
    return onQueue([&] { return flow->desk().devices().size(); });
  }
  std::optional<QRWindow::Open> openQR() {
    return onQueue([&] { return flow->desk().qr().current(); });
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  SerialQueueRef queue = SerialQueue::make("qba.server", SerialQueue::QoS::userInitiated, clock);
  SerialQueueRef sessionQueue =
      SerialQueue::make("qba.punch.door", SerialQueue::QoS::userInteractive, clock);
  test::LogCapture logs;
  std::shared_ptr<ServerDouble> server = std::make_shared<ServerDouble>();
  PairingFlowRef flow = PairingFlow::make(queue, clock, kFlowHostID, server);
  std::shared_ptr<test::FakeConnection> connection;
  HostSessionRef session;
};

TEST_F(PairingFlowTest, APasswordLoginGetsItsKeyOnlyOnceTheListenersOfferIt) {
  issue(passwordGrant());
  ASSERT_THAT(server->saved, SizeIs(1));
  ASSERT_THAT(server->saved.front(), SizeIs(1));
  const PairedDevice record = server->saved.front().front();
  EXPECT_EQ(record.name, "새 폰");

  keychainAnswers(true);
  EXPECT_EQ(server->noted, std::vector<std::string>{record.id});
  EXPECT_THAT(pairedToPhone(), IsEmpty()) << "not before the listeners offer the key";

  listenersOffer();
  const auto paired = pairedToPhone();
  ASSERT_THAT(paired, SizeIs(1));
  EXPECT_EQ(paired.front().hostID, kFlowHostID);
  EXPECT_EQ(paired.front().deviceID, record.id);
  EXPECT_EQ(paired.front().deviceKey, record.key);
  EXPECT_EQ(server->pairedNames, std::vector<std::string>{"새 폰"});
  EXPECT_EQ(server->pairedByTicket, std::vector<bool>{false});
  EXPECT_EQ(listed(), 1u);
}

TEST_F(PairingFlowTest, ATicketLoginGetsItsKeyAndTheQRWindowCloses) {
  issue(ticketGrant());
  keychainAnswers(true);
  listenersOffer();
  ASSERT_THAT(pairedToPhone(), SizeIs(1));
  EXPECT_EQ(server->pairedByTicket, std::vector<bool>{true});
  EXPECT_FALSE(openQR().has_value());
  EXPECT_TRUE(
      logs.contains(LogCategory::server, LogLevel::notice, "a phone paired by QR (helper)"));
}

// Whatever goes wrong, the record is taken back and the phone holds no key; a ticket's phone is
// let go with the reason and its ticket works again, a password's phone stays logged in.
struct BreakCase {
  const char* name;
  bool byTicket;
  bool keychainTakesIt;
  bool phoneLeavesBeforeTheOffer;
  std::vector<std::string> closingNotices;
};

class PairingFlowBreaks : public PairingFlowTest, public testing::WithParamInterface<BreakCase> {};

TEST_P(PairingFlowBreaks, TakeBackTheRecordAndGiveNoKey) {
  const BreakCase& c = GetParam();
  issue(c.byTicket ? ticketGrant() : passwordGrant());
  keychainAnswers(c.keychainTakesIt);
  if (c.phoneLeavesBeforeTheOffer) {
    server->current = nullptr;
    listenersOffer();
  }
  EXPECT_EQ(listed(), 0u);
  EXPECT_THAT(pairedToPhone(), IsEmpty());
  EXPECT_THAT(server->pairedNames, IsEmpty());
  EXPECT_EQ(closingNotices(), c.closingNotices);
  if (c.byTicket) {
    const auto qr = openQR();
    ASSERT_TRUE(qr.has_value()) << "the window lasts";
    EXPECT_FALSE(qr->lent) << "the ticket was given back";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PairingFlowBreaks,
    testing::Values(BreakCase{"KeychainRefusesATicket", true, false, false, {kFlowKeychainNotice}},
                    // The password's phone hears why only once its first picture arrives.
                    BreakCase{"KeychainRefusesAPassword", false, false, false, {}},
                    BreakCase{"TicketPhoneLeavesBeforeItsKey", true, true, true, {}},
                    BreakCase{"PasswordPhoneLeavesBeforeItsKey", false, true, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PairingFlowTest, APasswordPhoneThatLeftBeforeItsKeyHasTheListenersOfferTheOldKeysAgain) {
  issue(passwordGrant());
  keychainAnswers(true);
  const int offersBefore = server->offers;
  server->current = nullptr;
  listenersOffer();
  EXPECT_EQ(server->offers, offersBefore + 1);
}

TEST_F(PairingFlowTest, APhoneLeavingDuringTheKeychainWriteIsForgotten) {
  issue(passwordGrant());
  server->current = nullptr;  // the phone leaves while the keychain writes
  keychainAnswers(true);
  ASSERT_THAT(server->saved, SizeIs(2)) << "the list is written again without it";
  EXPECT_THAT(server->saved[0], SizeIs(1));
  EXPECT_THAT(server->saved[1], IsEmpty());
  EXPECT_EQ(listed(), 0u);
  clock->settle();
  EXPECT_THAT(connection->sentFrames(), IsEmpty());
}

}  // namespace
}  // namespace orva
