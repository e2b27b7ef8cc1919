// The server's reports on their own: each reaches the main queue in its order, a punch offer is
// always answered once remote access has been there, and nothing runs once the reports are gone.
#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/server_reports.h"
#include "server_report_doubles.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using test::ManualClock;
using test::ObserverDouble;
using test::RemoteAccessDouble;
using testing::ElementsAre;
using testing::IsEmpty;

ConnectedClient iPhone() {
  ConnectedClient client;
  client.session = Uuid::random();
  client.name = "iPhone";
  return client;
}

class ServerReportsTest : public testing::Test {
 protected:
  ServerReportsTest() {
    observer->onClientChanged = [this](const std::optional<ConnectedClient>& client) {
      heard.push_back("client " + (client ? client->name : std::string("none")));
    };
    observer->onPaired = [this](const std::string& name, bool, bool) {
      heard.push_back("paired " + name);
    };
    remote->onLocalPhone = [this](const std::string& address) {
      heard.push_back("local " + address);
    };
    reports->setObserver(observer);
  }

  // Runs `work` on the server queue and lets every hop it makes end.
  void onServer(const std::function<void()>& work) {
    serverQueue->sync(work);
    clock->settle();
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  SerialQueueRef mainQueue =
      SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive, clock);
  SerialQueueRef serverQueue =
      SerialQueue::make("qba.server", SerialQueue::QoS::userInitiated, clock);
  std::vector<std::vector<PairedDevice>> saved;
  bool keychainWrites = true;
  ServerReportsRef reports = ServerReports::make({
      .mainQueue = mainQueue,
      .serverQueue = serverQueue,
      .texts = Texts::shared(),
      .saveDevices =
          [this](const std::vector<PairedDevice>& devices) {
            EXPECT_TRUE(mainQueue->isCurrent()) << "the keychain is written on the main queue";
            saved.push_back(devices);
            return keychainWrites;
          },
  });
  std::shared_ptr<ObserverDouble> observer = std::make_shared<ObserverDouble>();
  std::shared_ptr<RemoteAccessDouble> remote = std::make_shared<RemoteAccessDouble>();
  std::vector<std::string> heard;
};

struct ArrivalCase {
  const char* name;
  std::optional<std::string> localAddress;
  bool pairedByPassword;
  std::vector<std::string> heard;
};

class ClientArrival : public ServerReportsTest, public testing::WithParamInterface<ArrivalCase> {};

TEST_P(ClientArrival, TellsTheOwnerThenRemoteAccessThenThePairing) {
  reports->setRemoteAccess(remote);
  onServer([&] {
    reports->clientCameIn(iPhone(), GetParam().localAddress, GetParam().pairedByPassword);
  });
  EXPECT_EQ(heard, GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, ClientArrival,
    testing::Values(
        ArrivalCase{"FromOutside", std::nullopt, false, {"client iPhone"}},
        ArrivalCase{
            "OnTheLocalNetwork", "192.168.1.40", false, {"client iPhone", "local 192.168.1.40"}},
        ArrivalCase{"PairedByPassword",
                    "192.168.1.40",
                    true,
                    {"client iPhone", "local 192.168.1.40", "paired iPhone"}},
        ArrivalCase{
            "PairedWithoutAnAddress", std::nullopt, true, {"client iPhone", "paired iPhone"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerReportsTest, WithoutRemoteAccessOnlyTheOwnerHears) {
  onServer([&] { reports->clientCameIn(iPhone(), "192.168.1.40", false); });
  EXPECT_THAT(heard, ElementsAre("client iPhone"));
}

enum class Remote { neverThere, gone, there };

struct OfferCase {
  const char* name;
  Remote remote;
  bool offered;
  std::optional<PunchAnswer> answer;
};

class PunchOfferReply : public ServerReportsTest, public testing::WithParamInterface<OfferCase> {};

// A phone that asked is answered even once remote access is gone; before it was ever there, the
// offer has no one to go to.
TEST_P(PunchOfferReply, ReachesRemoteAccessOrIsAnsweredEmptyOnceItIsGone) {
  bool offered = false;
  remote->onPunchOffer = [&](const PunchOffer& offer, const Bytes& key, auto reply) {
    offered = true;
    EXPECT_EQ(key, Bytes(32, 7));
    reply(PunchAnswer{offer.testID, {}, MappingKind::stable});
  };
  if (GetParam().remote != Remote::neverThere) reports->setRemoteAccess(remote);
  if (GetParam().remote == Remote::gone) remote.reset();

  std::optional<PunchAnswer> answer;
  onServer([&] {
    PunchOffer offer;
    offer.testID = 42;
    reports->offerPunch(offer, Bytes(32, 7), [&](PunchAnswer reply) { answer = std::move(reply); });
  });
  EXPECT_EQ(offered, GetParam().offered);
  EXPECT_EQ(answer, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(RemoteAccess, PunchOfferReply,
                         testing::Values(OfferCase{"NeverThere", Remote::neverThere, false,
                                                   std::nullopt},
                                         OfferCase{"Gone", Remote::gone, false,
                                                   PunchAnswer{42, {}, MappingKind::unknown}},
                                         OfferCase{"There", Remote::there, true,
                                                   PunchAnswer{42, {}, MappingKind::stable}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerReportsTest, TheKeychainsAnswerComesBackOnTheServerQueue) {
  keychainWrites = false;
  std::optional<bool> written;
  onServer([&] {
    PairedDevice device;
    device.id = "a1";
    reports->saveDevices({device}, [&](bool ok) {
      EXPECT_TRUE(serverQueue->isCurrent());
      written = ok;
    });
  });
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.front().front().id, "a1");
  EXPECT_EQ(written, false);
}

TEST_F(ServerReportsTest, NothingRunsOnceTheReportsAreGone) {
  reports->setRemoteAccess(remote);
  std::optional<std::uint16_t> port;
  bool recovered = false;
  remote->onRemoteListenerRecovered = [&] { recovered = true; };
  // The main queue is kept busy until the reports are gone, so every post waits for that.
  mainQueue->sync([&] {
    serverQueue->sync([&] {
      reports->clientCameIn(iPhone(), "192.168.1.40", true);
      reports->toRemoteAccess([](auto& listener) { listener.remoteListenerRecovered(); });
      reports->portSettled([&](std::optional<std::uint16_t> bound) { port = bound; }, 52000);
      reports->saveDevices({}, [](bool) { ADD_FAILURE() << "no answer without the reports"; });
    });
    reports.reset();
  });
  clock->settle();
  EXPECT_THAT(heard, IsEmpty());
  EXPECT_FALSE(recovered);
  EXPECT_FALSE(port.has_value());
  EXPECT_THAT(saved, IsEmpty());
}

TEST_F(ServerReportsTest, APortIsAnsweredOnTheMainQueue) {
  std::optional<std::uint16_t> port;
  onServer([&] {
    reports->portSettled(
        [&](std::optional<std::uint16_t> bound) {
          EXPECT_TRUE(mainQueue->isCurrent());
          port = bound;
        },
        52000);
  });
  EXPECT_EQ(port, 52000);
}

}  // namespace
}  // namespace orva
