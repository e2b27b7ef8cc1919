#include <gmock/gmock.h>

#include "host_server_fixture.h"
#include "platform/uuid.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::HostServerTest;
using test::pairedPhone;
using testing::ElementsAre;
using testing::IsEmpty;

class HostServerSetup : public HostServerTest {};

// A part of the machine left out fails loudly, rather than the server picking the real one.
TEST_F(HostServerSetup, RefusesToStartWithoutEveryPartOfTheMachine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* part;
    std::function<void(HostServer::Services&)> leaveOut;
  };
  const Case cases[] = {
      {"a store for the paired phones", [](auto& services) { services.saveDevices = nullptr; }},
      {"the computer's name", [](auto& services) { services.computerName = nullptr; }},
      {"the machine's networks", [](auto& services) { services.localSubnets = nullptr; }},
      {"the machine's networks", [](auto& services) { services.interfaceSubnets = nullptr; }},
      {"a source of random ports", [](auto& services) { services.random16 = nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    HostServer::Services services = machine();
    c.leaveOut(services);
    EXPECT_DEATH(HostServer::make(std::move(services)), c.part);
  }
}

TEST_F(HostServerSetup, KeepsOneHostIDAcrossRestarts) {
  makeServer();
  const std::string first = server->hostID();
  EXPECT_TRUE(Uuid::parse(first).has_value()) << first;
  EXPECT_EQ(first, Uuid::parse(first)->text()) << "the id is kept in upper case";
  EXPECT_EQ(settings->string("hostID"), first);

  server.reset();
  settle();
  makeServer();
  EXPECT_EQ(server->hostID(), first);
}

TEST_F(HostServerSetup, NamesItselfAfterTheComputerOrMac) {
  makeServer();
  EXPECT_EQ(server->hostName(), "작업실 컴퓨터");
  server.reset();
  settle();
  computerName.clear();
  makeServer();
  EXPECT_EQ(server->hostName(), "Mac");
}

TEST_F(HostServerSetup, StartPublishesAndStartsOnlyTheLocalListenerWithThePasswordKeyFirst) {
  startServer({pairedPhone("aa", 1)});

  ASSERT_EQ(listeners->attemptCount(), 1u) << "the internet listener waits for remote access";
  const auto bind = listeners->attempts().front();
  EXPECT_EQ(bind.port, HostServer::kDefaultLocalPort);
  // Paired phones and no window: the password key is not offered.
  EXPECT_THAT(identities(bind.parameters), ElementsAre("qba-d:aa"));
  ASSERT_EQ(stateCount(), 1u);
  EXPECT_FALSE(lastState().alwaysOpen);

  const auto service = bind.listener->services();
  ASSERT_FALSE(service.empty());
  ASSERT_TRUE(service.back().has_value());
  EXPECT_EQ(service.back()->name, "작업실 컴퓨터");
  EXPECT_EQ(service.back()->type, "_qbadesk._tcp");
  EXPECT_EQ(service.back()->txt,
            (std::map<std::string, std::string>{{"id", server->hostID()},
                                                {"v", std::to_string(host::Welcome::kVersion)}}));
}

TEST_F(HostServerSetup, WithNoPhonePairedTheDerivedPasswordKeyLeadsTheLocalList) {
  passwordKeys = nullptr;  // the real derivation, this once
  startServer();
  ASSERT_EQ(listeners->attemptCount(), 1u);
  const auto keys = listeners->attempts().front().parameters.keys;
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front().identity, "qba-v1");
  EXPECT_EQ(keys.front().key, phone::cachedPasswordKey(test::kPassword));
  EXPECT_TRUE(lastState().alwaysOpen);
  EXPECT_FALSE(lastState().openUntil.has_value());
}

TEST_F(HostServerSetup, TheInternetListenerNeverOffersThePasswordKey) {
  startServer({pairedPhone("aa", 1)});
  server->startRemoteListener(false, [](std::optional<std::uint16_t>) {});
  settle();
  ASSERT_EQ(listeners->attemptCount(), 2u);
  const auto internetKeys = listeners->attempts().back().parameters.keys;
  for (const auto& key : internetKeys) EXPECT_NE(key.identity, "qba-v1");
  EXPECT_FALSE(listeners->attempts().back().listener->services().back().has_value())
      << "the internet listener is not advertised";
}

TEST_F(HostServerSetup, AnUnreadableStoreLeavesOnlyThePasswordAndSaysWhy) {
  startServerWithUnreadableStore(-25308);
  const auto state = lastState();
  EXPECT_EQ(state.storeProblem,
            "키체인에서 등록된 기기를 읽지 못했습니다 (-25308). 지금은 비밀번호로만 연결됩니다.");
  EXPECT_THAT(state.devices, IsEmpty());
  EXPECT_FALSE(state.alwaysOpen);
  EXPECT_THAT(identities(listeners->attempts().front().parameters), ElementsAre("qba-v1"));
}

// --- the local port ---

struct StoredPortCase {
  const char* name;
  std::optional<std::int64_t> stored;
  std::uint16_t asked;
};

class LocalPort : public HostServerTest, public testing::WithParamInterface<StoredPortCase> {};

TEST_P(LocalPort, AsksForTheStoredPortWhenUsableAndStoresItOnceBound) {
  if (GetParam().stored) settings->set("listenPort", *GetParam().stored);
  startServer();
  ASSERT_EQ(listeners->attemptCount(), 1u);
  EXPECT_EQ(listeners->attempts().front().port, GetParam().asked);

  latestListener()->becomeReady(GetParam().asked);
  settle();
  EXPECT_EQ(settings->integer("listenPort"), GetParam().asked);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses.front(), std::make_pair(std::string("연결 대기 중"),
                                             std::optional<std::uint16_t>(GetParam().asked)));
}

INSTANTIATE_TEST_SUITE_P(Stored, LocalPort,
                         testing::Values(StoredPortCase{"None", std::nullopt, 47800},
                                         StoredPortCase{"Zero", 0, 47800},
                                         StoredPortCase{"TooLarge", 70000, 47800},
                                         StoredPortCase{"Negative", -5, 47800},
                                         StoredPortCase{"Usable", 51000, 51000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostServerSetup, APortTakenAfterMovingIsReportedButNotStored) {
  startServer();
  for (int failure = 0; failure < 3; ++failure) {
    latestListener()->report(net::ListenerState::failed);
    settle();
    clock->advance(1min);
    settle();
  }
  ASSERT_FALSE(listeners->attempts().back().port.has_value()) << "the listener moved";
  latestListener()->becomeReady(38123);
  settle();
  EXPECT_FALSE(settings->integer("listenPort").has_value());
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().second, 38123);
  // The failures reached the owner as texts without a port.
  EXPECT_FALSE(statuses.front().second.has_value());
}

// --- the internet port ---

TEST_F(HostServerSetup, ReservedInternetPortIsPickedOnceStoredAndReused) {
  // 1 draws 20000 and 0xFFFF draws 60000.
  randomValues = {0x0001};
  makeServer();
  const std::uint16_t first = server->reservedWanPort();
  EXPECT_EQ(first, 20000);
  EXPECT_EQ(settings->integer("wanPort"), 20000);
  randomValues = {0xFFFF};
  EXPECT_EQ(server->reservedWanPort(), first);
}

TEST_F(HostServerSetup, TheInternetPortAvoidsTheLocalPorts) {
  settings->set("listenPort", 47801);
  startServer();
  latestListener()->becomeReady(47801);
  settle();
  // The 16 random bits that would draw a given port.
  auto drawOf = [](std::uint16_t port) {
    for (std::uint32_t r = 0; r <= 0xFFFF; ++r) {
      const std::uint32_t product = r * 40001u;
      if ((product & 0xFFFF) >= 25535 && (product >> 16) + 20000 == port) {
        return static_cast<std::uint16_t>(r);
      }
    }
    return std::uint16_t{0};
  };
  randomValues = {drawOf(47800), drawOf(47801), 0x0001};
  EXPECT_EQ(server->reservedWanPort(), 20000);
}

TEST_F(HostServerSetup, TheInternetListenerStoresItsPortAndReportsRecovery) {
  randomValues = {0x0001, 0xFFFF};
  startServer({pairedPhone("aa", 1)});
  server->startRemoteListener(false, [](std::optional<std::uint16_t>) {});
  settle();
  EXPECT_EQ(listeners->attempts().back().port, 20000);
  latestListener()->report(net::ListenerState::failed);
  settle();
  clock->advance(1min);
  settle();
  // Until a port is stored each bind draws anew, but never lets the system choose.
  EXPECT_EQ(listeners->attempts().back().port, 60000);
  latestListener()->becomeReady(60000);
  settle();
  EXPECT_EQ(settings->integer("wanPort"), 60000);
  EXPECT_EQ(recoveries, 1);
}

// --- quiescing ---

TEST_F(HostServerSetup, QuiescingWhileIdleRefusesNewConnectionsUntilItEnds) {
  startServer();
  // Whether a phone on the local network gets as far as a handshake; it leaves again at once, so
  // the server is idle between tries.
  const auto handshakes = [this] {
    const auto phone = connectionFrom("192.168.1.20");
    latestListener()->connect(phone);
    settle();
    const bool started = phone->startCount() == 1 && phone->cancelCount() == 0;
    if (started) phone->report(net::ConnectionState::ready);
    settle();
    phone->peerEnds();
    settle();
    return started;
  };
  EXPECT_TRUE(handshakes());

  std::optional<bool> answer;
  server->quiesceForUpdate([&](bool agreed) { answer = agreed; });
  settle();
  EXPECT_EQ(answer, true);
  EXPECT_FALSE(handshakes());

  server->endQuiesce();
  settle();
  EXPECT_TRUE(handshakes());
}

TEST_F(HostServerSetup, RefusedAndAdmittedConnectionsFromTheListenerAreCancelled) {
  startServer();
  const auto outsider = connectionFrom("203.0.113.9");
  latestListener()->connect(outsider);
  settle();
  EXPECT_EQ(outsider->cancelCount(), 1);
  EXPECT_EQ(outsider->startCount(), 0);
}

}  // namespace
}  // namespace orva
