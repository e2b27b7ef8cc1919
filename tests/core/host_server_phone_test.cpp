// The host server on a real TLS-PSK listener on loopback, driven by the test phone: pairing by
// password, logging in with the granted key, refusals with their notices, and the failed-login
// throttle fed by wrong keys.
#include <gmock/gmock.h>

#include "core/host_server.h"
#include "phone/host_on_loopback.h"
#include "phone/test_phone.h"
#include "platform/net/loopback.h"
#include "platform/settings/settings.h"
#include "server_release.h"
#include "server_report_doubles.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using phone::Credentials;
using phone::HelloOptions;
using phone::TestPhone;

constexpr const char* kPassword = "WXYZ-2345";

// Runs the server for real, so its reports arrive while the test's own thread is waiting. Each
// callback pushes into an inbox and the test takes from it, which makes a missing report an empty
// result to assert on.
class ServerWithPhones : public testing::Test {
 protected:
  void SetUp() override {
    settings->set("listenPort", test::unusedLoopbackPort());
    auto services = phone::hostOnLoopback(mainQueue, settings, "테스트 컴퓨터");
    services.saveDevices = [this](const std::vector<PairedDevice>& devices) {
      savedLists.push(devices);
      // True reports the list as stored, so the pairing can go on to its grant.
      return true;
    };
    server = HostServer::make(std::move(services));
    server->setObserver(reports);
    reports->onStatus = [this](const std::string&, std::optional<std::uint16_t> port) {
      // Reports without a port are dropped, so each entry in the inbox is a port the listener
      // named.
      if (port) ports.push(*port);
    };
    reports->onClientChanged = [this](const std::optional<HostServer::ConnectedClient>& client) {
      // An empty entry records that no client is connected any more.
      clients.push(client ? std::optional(client->name) : std::nullopt);
    };
    reports->onPaired = [this](const std::string& name, bool byQR, bool) {
      paired.push({name, byQR});
    };
  }

  void TearDown() override { test::releaseServer(server); }

  // Returns void because a failing ASSERT_TRUE leaves by a bare return. Taking the port uses up
  // that report, so a later take waits for a later bind.
  void startWith(std::vector<PairedDevice> devices = {}) {
    server->start(kPassword, PairedDeviceStore::Loaded{std::move(devices)});
    const auto bound = ports.take();
    ASSERT_TRUE(bound.has_value()) << "the local listener never became ready";
    port = *bound;
  }

  // Pairs a phone by password and hands back the key the host granted.
  Credentials pairByPassword() {
    TestPhone phone;
    EXPECT_TRUE(phone.connect(port, passwordKey).ok());
    EXPECT_TRUE(phone.sendHello({.deviceName = "첫 폰"}));
    const auto grant = phone.waitFor<host::Paired>();
    EXPECT_TRUE(grant.has_value());
    EXPECT_THAT(phone.failures(), testing::IsEmpty());
    // Without a grant this is an empty Credentials, which the caller notices by its key not being
    // 32 bytes long.
    return phone.grantedKey().value_or(Credentials{});
  }

  const Credentials passwordKey = Credentials::passwordKey(phone::cachedPasswordKey(kPassword));
  SerialQueueRef mainQueue = SerialQueue::make("qba.main");
  // Declared before settings, whose file lies in it: members are built in this order and destroyed
  // in reverse.
  test::TempDir dir;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>(dir / "settings.json");
  test::Inbox<std::uint16_t> ports;
  test::Inbox<std::optional<std::string>> clients;
  test::Inbox<std::pair<std::string, bool>> paired;
  test::Inbox<std::vector<PairedDevice>> savedLists;
  const std::shared_ptr<test::ObserverDouble> reports = std::make_shared<test::ObserverDouble>();
  HostServerRef server;
  std::uint16_t port = 0;
};

TEST_F(ServerWithPhones, APhonePairsByPasswordThenLogsInWithItsOwnKey) {
  startWith();
  const Credentials granted = pairByPassword();
  ASSERT_EQ(granted.key.size(), 32u);
  EXPECT_EQ(clients.take(), std::optional<std::string>("첫 폰"));
  EXPECT_EQ(paired.take(), std::make_pair(std::string("첫 폰"), false));
  const auto stored = savedLists.take();
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 1u);
  // The phone logs in with the stored ID behind the prefix "qba-d:", so the granted identity and
  // the saved record must agree, and the keys below as well.
  EXPECT_EQ("qba-d:" + stored->front().id, granted.identity);
  EXPECT_EQ(stored->front().key, granted.key);

  TestPhone again;
  ASSERT_TRUE(again.connect(port, granted).ok());
  ASSERT_TRUE(again.sendHello({.deviceName = "첫 폰"}));
  // The value 77 has to come back in the pong, which ties the answer to this ping.
  ASSERT_TRUE(again.send(client::Ping{77}));
  const auto pong = again.waitFor<host::Pong>();
  ASSERT_TRUE(pong.has_value()) << "a logged-in phone is answered";
  EXPECT_EQ(pong->value, 77u);
  EXPECT_THAT(again.failures(), testing::IsEmpty());
}

TEST_F(ServerWithPhones, ThePasswordNoLongerWorksOncePhonesArePaired) {
  // No test phone uses this record's key. It only has to exist, since one paired phone is enough
  // to withdraw the password.
  startWith({PairedDevice{.id = "aa",
                          .name = "폰",
                          .installID = "",
                          .key = Bytes(32, 1),
                          .pairedAt = Date{},
                          .lastSeen = std::nullopt}});
  TestPhone phone;
  const auto connected = phone.connect(port, passwordKey);
  EXPECT_FALSE(connected.ok()) << "the password key is not even offered without a window";

  server->openPairing();
  // The listener binds again with the password key and says so once it is ready.
  ASSERT_TRUE(ports.take().has_value());
  auto inWindow = std::make_unique<TestPhone>();
  ASSERT_TRUE(inWindow->connect(port, passwordKey).ok());
  ASSERT_TRUE(inWindow->sendHello({.deviceName = "둘째 폰"}));
  EXPECT_TRUE(inWindow->waitFor<host::Paired>().has_value());
}

TEST_F(ServerWithPhones, ARejectedHelloHearsWhyAndIsClosed) {
  startWith();
  TestPhone phone;
  ASSERT_TRUE(phone.connect(port, passwordKey).ok());
  // A proof made over another connection's secret.
  ASSERT_TRUE(phone.sendHello({.proof = Bytes(32, 0x42)}));
  const auto notice = phone.waitFor<host::Notice>();
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->text,
            "인증에 실패했습니다. Mac 메뉴 막대의 ORVA 아이콘에서 '새 아이폰 등록'을 누른 뒤 "
            "다시 연결하세요.");
  EXPECT_TRUE(phone.waitForEnd().has_value());
}

TEST_F(ServerWithPhones, AnOlderPhoneIsToldToUpdate) {
  startWith();
  TestPhone phone;
  ASSERT_TRUE(phone.connect(port, passwordKey).ok());
  // Only the version is set and the other options keep their defaults, so the refusal comes from
  // the version.
  ASSERT_TRUE(phone.sendHello({.version = 9}));
  const auto notice = phone.waitFor<host::Notice>();
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->text,
            "아이폰 ORVA가 예전 버전이에요. 아이폰에서 ORVA를 새 버전으로 업데이트해 주세요.");
  EXPECT_TRUE(phone.waitForEnd().has_value());
}

TEST_F(ServerWithPhones, AnyOtherFirstMessageEndsTheConnectionSilently) {
  startWith();
  TestPhone phone;
  ASSERT_TRUE(phone.connect(port, passwordKey).ok());
  ASSERT_TRUE(phone.send(client::Ping{1}));
  EXPECT_TRUE(phone.waitForEnd().has_value());
  // Read after the connection has ended, when no late message can still arrive.
  EXPECT_THAT(phone.messages(), testing::IsEmpty());
}

TEST_F(ServerWithPhones, TenWrongKeysBlockTheAddressAtAdmission) {
  startWith();
  // Built like the real password credentials but from other key bytes, so the handshake fails on
  // the key itself, which TLS reports as alert 20.
  const Credentials wrong = Credentials::passwordKey(Bytes(32, 0x13));
  for (int attempt = 0; attempt < 10; ++attempt) {
    TestPhone phone;
    const auto result = phone.connect(port, wrong);
    ASSERT_FALSE(result.ok());
    ASSERT_TRUE(result.error->alert.has_value()) << result.description();
    EXPECT_EQ(*result.error->alert, 20) << "bad record mac";
  }
  // The refusals are counted on the server queue after each connection ends; the next
  // connection is refused before any handshake, even with the right key.
  bool refused = false;
  // Sleeps 20 ms after each connection that still gets through, so the count has about a second
  // (50 times 20 ms) to catch up before the test fails.
  for (int attempt = 0; attempt < 50 && !refused; ++attempt) {
    TestPhone phone;
    refused = !phone.connect(port, passwordKey).ok();
    if (!refused) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace orva
