#include "nat/punch_tester.h"

#include <gmock/gmock.h>

#include <mutex>

#include "protocol/qba_security.h"
#include "punch_listener_fixture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

const RemoteEndpoint kTesterMapped{"203.0.113.20", 62000};
const Bytes kDeviceKey(32, 0x5A);
const Bytes kExporter(32, 0xC3);

PunchOffer offerFromPhone(std::uint32_t testID = 7) {
  return PunchOffer{.testID = testID,
                    .candidates = {{"198.51.100.7", 40000}, {"10.0.0.5", 40000}},
                    .mapping = MappingKind::changes};
}

PunchAnswer declining(std::uint32_t testID = 7) {
  return PunchAnswer{.testID = testID, .candidates = {}, .mapping = MappingKind::unknown};
}

// One tester in virtual time over a listener, a datagram port and connections in memory; the
// STUN server answers both ports alike.
class PunchTesterTest : public test::PunchListenerFixture {
 public:
  void SetUp() override {
    answerStunAlike(kTesterMapped);
    tester = PunchTester::make(PunchTester::Services{
        .mainQueue = mainQueue,
        .clock = clock,
        .stun = StunService{kStunHost, resolver},
        .makeListener = [this](const net::CertifiedKeyRef&) -> PunchListenerRef {
          return listenerMade ? listener : nullptr;
        },
        .makeIdentity = [this](ByteView) -> net::CertifiedKeyRef {
          if (!identityMade) return nullptr;
          return std::make_shared<const net::CertifiedKey>(Bytes{1}, Bytes{2});
        },
    });
    tester->onResult = [this](PunchCheck check) {
      std::lock_guard guard(lock);
      results.push_back(check);
    };
  }

  void TearDown() override {
    tester.reset();
    clock->settle();
  }

  // Hands an offer over on the main queue, as the owner does.
  void offer(PunchOffer punchOffer = offerFromPhone()) {
    mainQueue->sync([&] {
      tester->handle(punchOffer, kDeviceKey, [this](PunchAnswer answer) {
        std::lock_guard guard(lock);
        replies.push_back(std::move(answer));
      });
    });
    clock->settle();
  }

  void offerAnswered() {
    offer();
    listener->reportReady();
    clock->settle();
    ASSERT_EQ(replyList().size(), 1u);
    ASSERT_FALSE(replyList()[0].candidates.empty());
  }

  // A phone's connection whose secure session exports `exporter`, ready at once.
  std::shared_ptr<test::FakeConnection> arrive(std::optional<Bytes> exporter = kExporter) {
    return PunchListenerFixture::arrive(
        [&](test::FakeConnection& connection) { connection.setKeyingMaterial(exporter); });
  }

  std::vector<PunchAnswer> replyList() const {
    std::lock_guard guard(lock);
    return replies;
  }
  std::vector<PunchCheck> resultList() const {
    std::lock_guard guard(lock);
    return results;
  }
  bool busy() {
    return mainQueue->sync([&] { return tester->busy(); });
  }
  std::vector<std::string> lines() const { return punchLines(); }

  bool listenerMade = true;
  bool identityMade = true;
  std::shared_ptr<PunchTester> tester;
  mutable std::mutex lock;
  std::vector<PunchAnswer> replies;
  std::vector<PunchCheck> results;
};

TEST_F(PunchTesterTest, ARightProofAfterAWrongOneReachesWithMillisecondsFromTheAnswer) {
  offerAnswered();
  EXPECT_THAT(replyList(),
              ElementsAre(PunchAnswer{
                  .testID = 7, .candidates = {kTesterMapped}, .mapping = MappingKind::stable}));
  EXPECT_EQ(listener->fakePort()->sentTo(40000).size(), 3u);  // only the public candidate
  EXPECT_EQ(tester->queue()->label(), "qba.punch");

  auto wrong = arrive();
  EXPECT_THAT(wrong->receiveLengths(), ElementsAre(32u));
  send(wrong, QBASecurity::pairingProof(Bytes(32, 0x11), kExporter));
  EXPECT_EQ(wrong->cancelCount(), 1);
  EXPECT_THAT(lines(), Contains("punch test: a connection came without the phone's proof"));

  advance(180ms);
  auto right = arrive();
  send(right, QBASecurity::pairingProof(kDeviceKey, kExporter));
  const auto checks = resultList();
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_TRUE(checks[0].reached);
  EXPECT_EQ(checks[0].milliseconds, 180);
  EXPECT_EQ(checks[0].phoneMapping, MappingKind::changes);
  EXPECT_EQ(checks[0].macMapping, MappingKind::stable);
  EXPECT_THAT(lines(),
              Contains("punch test: reached in 180 ms; phone mapping changes, Mac mapping stable"));
  // The proven connection is closed, never made a session; the phone heard one reply.
  EXPECT_EQ(right->cancelCount(), 1);
  EXPECT_EQ(listener->cancelCount(), 1);
  EXPECT_EQ(replyList().size(), 1u);
  EXPECT_FALSE(busy());
}

struct DeclineCase {
  std::string name;
  PunchOffer offer;
  bool identityMade = true;
  std::string line;
};

class PunchTesterDeclineTest : public PunchTesterTest,
                               public testing::WithParamInterface<DeclineCase> {};

// Declined at once, on the caller's thread, with the declining answer.
TEST_P(PunchTesterDeclineTest, DeclinesWithAnEmptyAnswer) {
  identityMade = GetParam().identityMade;
  offer(GetParam().offer);
  EXPECT_THAT(replyList(), ElementsAre(declining(GetParam().offer.testID)));
  EXPECT_THAT(lines(), ElementsAre(GetParam().line));
  EXPECT_FALSE(busy());
  EXPECT_EQ(listener->startedOn(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Offers, PunchTesterDeclineTest,
    testing::Values(
        DeclineCase{
            "OnlyPrivateOrPortZero",
            PunchOffer{
                .testID = 3,
                .candidates = {{"192.168.1.4", 40000}, {"100.64.1.1", 40000}, {"198.51.100.7", 0}},
                .mapping = MappingKind::stable},
            true, "punch test: declined (no public address from the phone)"},
        DeclineCase{"NoCandidates", PunchOffer{.testID = 4, .candidates = {}, .mapping = {}}, true,
                    "punch test: declined (no public address from the phone)"},
        DeclineCase{"NoIdentity", offerFromPhone(9), false, "punch test: declined (no identity)"}),
    [](const auto& info) { return info.param.name; });

TEST_F(PunchTesterTest, ASecondOfferWhileATestRunsIsDeclinedBusy) {
  offerAnswered();
  offer(offerFromPhone(8));
  EXPECT_EQ(replyList().back(), declining(8));
  EXPECT_THAT(lines(), Contains("punch test: declined (busy)"));
}

struct NoCheckCase {
  std::string name;
  std::function<void(PunchTesterTest&)> script;  // after the offer
  bool listenerMade = true;
};

class PunchTesterNoCheckTest : public PunchTesterTest,
                               public testing::WithParamInterface<NoCheckCase> {};

// A test that cannot prepare answers the phone with a declining answer, gives the owner nothing,
// and frees the tester after the hop to the main queue.
TEST_P(PunchTesterNoCheckTest, CouldNotPrepare) {
  listenerMade = GetParam().listenerMade;
  offer();
  GetParam().script(*this);
  clock->settle();
  EXPECT_THAT(replyList(), ElementsAre(declining()));
  EXPECT_THAT(resultList(), IsEmpty());
  EXPECT_THAT(lines(), Contains("punch test: could not prepare (no STUN answer or no door)"));
  EXPECT_FALSE(busy());

  listenerMade = true;
  listener = std::make_shared<test::FakePunchListener>(kListenerPort);
  offer(offerFromPhone(11));
  EXPECT_THAT(lines(), Not(Contains("punch test: declined (busy)")));
  EXPECT_TRUE(busy());
}

INSTANTIATE_TEST_SUITE_P(
    Preparing, PunchTesterNoCheckTest,
    testing::Values(
        NoCheckCase{"NoListener", [](PunchTesterTest&) {}, false},
        NoCheckCase{"ListenerFails", [](PunchTesterTest& t) { t.listener->reportFailed(); }},
        NoCheckCase{"StunMapsToPrivate",
                    [](PunchTesterTest& t) {
                      t.listener->fakePort()->answerStunOn(StunService::kPort, {"10.1.2.3", 62000});
                      t.listener->reportReady();
                    }},
        NoCheckCase{"StunFails",
                    [](PunchTesterTest& t) {
                      t.listener->fakePort()->failSendsToPort(
                          StunService::kPort,
                          {.error = ENETUNREACH, .hangs = false, .succeedFirst = 0});
                      t.listener->reportReady();
                      t.advance(3s);
                    }}),
    [](const auto& info) { return info.param.name; });

TEST_F(PunchTesterTest, ProofsShorterThan32BytesNeverMatchAndAnEmptyReceiveIsLeftAlone) {
  offerAnswered();
  auto shortProof = arrive();
  const auto proof = QBASecurity::pairingProof(kDeviceKey, kExporter);
  send(shortProof, Bytes(proof.begin(), proof.begin() + 31));
  shortProof->peerEnds();
  clock->settle();
  EXPECT_EQ(shortProof->cancelCount(), 1);

  auto silent = arrive();
  silent->peerEnds();
  clock->settle();
  EXPECT_EQ(silent->cancelCount(), 0);

  auto noSecret = arrive(std::nullopt);
  send(noSecret, proof);
  EXPECT_EQ(noSecret->cancelCount(), 1);
  EXPECT_THAT(resultList(), IsEmpty());
  EXPECT_TRUE(busy());
}

TEST_F(PunchTesterTest, AFifthConnectionIsCancelledAtOnce) {
  offerAnswered();
  for (int i = 0; i < 4; ++i) arrive();
  auto fifth = arrive();
  EXPECT_EQ(fifth->startCount(), 0);
  EXPECT_EQ(fifth->cancelCount(), 1);
}

TEST_F(PunchTesterTest, NobodyWithinTenSecondsOfTheAnswerIsNotReached) {
  offerAnswered();
  advance(9999ms);
  EXPECT_THAT(resultList(), IsEmpty());
  advance(1ms);
  const auto checks = resultList();
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_FALSE(checks[0].reached);
  EXPECT_EQ(checks[0].milliseconds, 0);
  EXPECT_THAT(lines(), Contains("punch test: not reached in 0 ms; phone mapping changes, Mac "
                                "mapping stable"));
  EXPECT_EQ(replyList().size(), 1u);
  EXPECT_FALSE(busy());
}

// Exactly one reply per offer: none after the real answer, one declining answer from a test that
// ends without having answered.
TEST_F(PunchTesterTest, AListenerFailureAfterTheAnswerSendsNoSecondReply) {
  offerAnswered();
  listener->reportFailed();
  clock->settle();
  EXPECT_EQ(replyList().size(), 1u);
  EXPECT_THAT(resultList(), IsEmpty());
  EXPECT_FALSE(busy());
}

TEST_F(PunchTesterTest, TheSafetyDeadlineBeforeAnsweringGivesOneDecliningAnswer) {
  offer();  // the listener never becomes ready
  advance(13999ms);
  EXPECT_THAT(replyList(), IsEmpty());
  advance(1ms);
  EXPECT_THAT(replyList(), ElementsAre(declining()));
  const auto checks = resultList();
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_FALSE(checks[0].reached);
  EXPECT_EQ(checks[0].macMapping, MappingKind::unknown);
}

TEST_F(PunchTesterTest, ThePhonesReportIsLogged) {
  tester->phoneReported(PunchReport{.testID = 7,
                                    .outcome = PunchReport::Outcome::macDeclined,
                                    .milliseconds = 42,
                                    .mapping = MappingKind::changes,
                                    .detail = ProbeFailure::noAnswer});
  tester->declined("outside access off");
  EXPECT_THAT(lines(), ElementsAre("punch test, phone side: Mac declined (42 ms, phone mapping "
                                   "changes, detail: network there, no STUN answer)",
                                   "punch test: declined (outside access off)"));
}

}  // namespace
}  // namespace orva
