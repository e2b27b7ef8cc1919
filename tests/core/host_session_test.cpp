// One session over a connection whose phone the test plays, on virtual time: the hello and the
// login it asks the server for, the ways it closes, the teardown, and what it sends the phone.
#include "core/host_session.h"
#include "core/parts_desktop.h"

#include <gmock/gmock.h>

#include <mutex>

#include "fake_connection.h"
#include "fake_input_events.h"
#include "phone/client_message_encoder.h"
#include "phone/host_message_decoder.h"
#include "session_delegate_stub.h"
#include "session_phone.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::bytesOf;
using testing::ElementsAre;
using testing::IsEmpty;

const Bytes kSessionExporter(32, 0xE1);
constexpr const char* kHostID = "5A1E0C2B-0000-4000-8000-00000000C0DE";
constexpr const char* kOlderPhoneNotice =
    "아이폰 ORVA가 예전 버전이에요. 아이폰에서 ORVA를 새 버전으로 업데이트해 주세요.";

// A frame whose body is grown with zero bytes to `bodySize`; the phone's decoders ignore bytes
// after the last field, so the message still reads the same.
Bytes paddedTo(const Frame& frame, std::size_t bodySize) {
  Bytes padded = bytesOf(frame);
  padded.resize(FramedConnection::kHeaderSize + bodySize, 0x00);
  const auto length = static_cast<std::uint32_t>(bodySize);
  for (int shift = 0; shift < 4; ++shift) {
    padded[static_cast<std::size_t>(shift)] = static_cast<std::uint8_t>(length >> (8 * shift));
  }
  return padded;
}

// A session made the way the server makes it: a local one owns its queue, a door's one runs on
// the door's queue over a connection the door has readied.
class HostSessionTest : public testing::Test {
 protected:
  void TearDown() override {
    // The connection holds the session until it closes, and a closing notice's grace holds the
    // connection until it runs out: end both, so nothing outlives the test.
    if (session) session->close();
    clock->advance(1s);
    settle();
  }

  void settle() { clock->settle(); }

  // `started`: handed over by a door on its own queue.
  void makeSession(bool started = false) {
    if (started) {
      doorQueue = SerialQueue::make("qba.punch.door", SerialQueue::QoS::userInteractive, clock);
      connection = std::make_shared<test::FakeConnection>(doorQueue);
      connection->setStateQuietly(net::ConnectionState::ready);
    } else {
      connection = std::make_shared<test::FakeConnection>(nullptr);
    }
    connection->setKeyingMaterial(kSessionExporter);
    // Nothing of the desktop: the session logs in and talks, and streams nothing.
    HostSession::Environment environment;
    environment.clock = clock;
    environment.macUpdatesItself = [this] { return macUpdatesItself; };
    environment.downloadPage = "https://example.test/orva";
    auto& desktop = test::PartsDesktop::in(environment);
    desktop.inputCheck = [this] { return inputAllowed; };
    if (inputEvents) {
      desktop.makeInjector = [this] { return std::make_shared<InputInjector>(inputEvents, clock); };
    }
    session = HostSession::make(sessionID, connection, kHostID, "작업실 컴퓨터",
                                started ? doorQueue : nullptr, started, environment);
    session->setDelegate(delegate);
    installCallbacks();
  }

  void installCallbacks() {
    delegate->verifier = [this](const HelloMessage& hello, const std::optional<Bytes>& exporter) {
      std::lock_guard guard(lock);
      asked.push_back(hello);
      exporters.push_back(exporter);
      return verdict;
    };
    delegate->onAuthenticated = [this](const HostSessionRef& who, const LoginVerdict& given,
                                       const HelloMessage& hello) {
      std::lock_guard guard(lock);
      EXPECT_EQ(who->id(), sessionID);
      EXPECT_TRUE(who->isAuthenticated()) << "the flag is set before the server hears of it";
      authenticated.emplace_back(given, hello);
    };
    delegate->onClosed = [this](const HostSessionRef& who,
                                const std::optional<net::NetError>& error) {
      std::lock_guard guard(lock);
      EXPECT_EQ(who->id(), sessionID);
      closes.push_back(error);
    };
    delegate->onSecured = [this](const HostSessionRef&) {
      std::lock_guard guard(lock);
      ++secured;
    };
    delegate->onVersionMismatch = [this](std::uint16_t version) {
      std::lock_guard guard(lock);
      versions.push_back(version);
      framesWhenVersionReported = connection->sentFrames().size();
    };
  }

  void start(bool started = false) {
    if (!session) makeSession(started);
    session->start();
    if (!started) connection->report(net::ConnectionState::ready);
    settle();
  }

  void send(const ClientMessage& message) {
    connection->peerSends(bytesOf(phone::encodeClientMessage(message)));
    settle();
  }
  void sendHello(const HelloMessage& hello) {
    connection->peerSends(bytesOf(phone::encodeHello(hello)));
    settle();
  }

  // A session logged in by password, with nothing sent yet.
  void logIn() {
    verdict = LoginVerdict::password();
    start();
    sendHello(test::phoneHello());
    ASSERT_TRUE(session->isAuthenticated());
    ASSERT_THAT(connection->sentFrames(), IsEmpty());
  }

  std::vector<HostMessage> sent() const { return test::sentMessages(*connection); }

  std::vector<std::string> notices() const {
    std::vector<std::string> texts;
    for (const auto& message : sent()) {
      if (const auto* notice = std::get_if<host::Notice>(&message)) texts.push_back(notice->text);
    }
    return texts;
  }

  std::size_t closeCount() {
    std::lock_guard guard(lock);
    return closes.size();
  }
  std::size_t verdictsAsked() {
    std::lock_guard guard(lock);
    return asked.size();
  }
  bool connectionClosed() const { return connection->cancelCount() > 0; }

  HostSession::StreamRequest desired() {
    return session->queue()->sync([this] { return session->desired(); });
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef doorQueue;
  std::shared_ptr<test::FakeConnection> connection;
  const Uuid sessionID = Uuid::random();
  HostSessionRef session;
  std::shared_ptr<test::SessionDelegateStub> delegate =
      std::make_shared<test::SessionDelegateStub>();
  bool macUpdatesItself = false;
  bool inputAllowed = true;
  // The desktop's input, for the sessions that type; none leaves input unanswered.
  std::shared_ptr<test::FakeInputEvents> inputEvents;
  LoginVerdict verdict = LoginVerdict::password();
  test::LogCapture logs;

  std::mutex lock;
  std::vector<HelloMessage> asked;
  std::vector<std::optional<Bytes>> exporters;
  std::vector<std::pair<LoginVerdict, HelloMessage>> authenticated;
  std::vector<std::optional<net::NetError>> closes;
  std::vector<std::uint16_t> versions;
  std::size_t framesWhenVersionReported = 0;
  int secured = 0;
};

// --- before the hello ---

struct FirstMessageCase {
  const char* name;
  ClientMessage message;
  friend void PrintTo(const FirstMessageCase& tc, std::ostream* out) { *out << tc.name; }
};

class FirstMessage : public HostSessionTest,
                     public testing::WithParamInterface<FirstMessageCase> {};

TEST_P(FirstMessage, OtherThanAHelloClosesAtOnceWithoutANoticeOrALogLine) {
  start();
  send(GetParam().message);
  EXPECT_TRUE(connectionClosed());
  EXPECT_THAT(connection->sentFrames(), IsEmpty());
  EXPECT_EQ(verdictsAsked(), 0u);
  ASSERT_EQ(closeCount(), 1u);
  EXPECT_EQ(closes.front(), std::nullopt);
  EXPECT_THAT(logs.messages(LogCategory::session), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Messages, FirstMessage,
                         testing::Values(FirstMessageCase{"MouseMove", client::MouseMove{10, 20}},
                                         FirstMessageCase{"Ping", client::Ping{7}},
                                         FirstMessageCase{"FrameAck", client::FrameAck{1}},
                                         FirstMessageCase{"Configure", ConfigureMessage{}},
                                         FirstMessageCase{"FitScreen", FitRequest{true, 390, 844}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostSessionTest, AFrameThatDoesNotDecodeIsDroppedAndTheSessionStays) {
  start();
  // A hello cut off after its version: the reader runs out of bytes.
  connection->peerSends(Bytes{2, 0, 0, 0, rawValue(MessageType::hello), 10, 0});
  settle();
  EXPECT_FALSE(connectionClosed());
  EXPECT_EQ(verdictsAsked(), 0u);

  sendHello(test::phoneHello());
  EXPECT_TRUE(session->isAuthenticated()) << "a later good hello is still judged";
}

TEST_F(HostSessionTest, ALocalSessionReportsItsSecureChannelOnceAndHandsTheExporterOver) {
  start();
  EXPECT_EQ(secured, 1);
  sendHello(test::phoneHello());
  ASSERT_EQ(exporters.size(), 1u);
  EXPECT_EQ(exporters.front(), kSessionExporter);
}

struct ExporterCase {
  const char* name;
  std::optional<Bytes> material;
  std::optional<Bytes> handedOver;
  friend void PrintTo(const ExporterCase& tc, std::ostream* out) { *out << tc.name; }
};

class Exporter : public HostSessionTest, public testing::WithParamInterface<ExporterCase> {};

TEST_P(Exporter, OnlyAWholeSecretReachesTheVerdict) {
  makeSession();
  connection->setKeyingMaterial(GetParam().material);
  start();
  sendHello(test::phoneHello());
  ASSERT_EQ(exporters.size(), 1u);
  EXPECT_EQ(exporters.front(), GetParam().handedOver);
}

INSTANTIATE_TEST_SUITE_P(Material, Exporter,
                         testing::Values(ExporterCase{"ThirtyTwoBytes", Bytes(32, 7), Bytes(32, 7)},
                                         ExporterCase{"None", std::nullopt, std::nullopt},
                                         ExporterCase{"TooShort", Bytes(31, 7), std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the hello and its verdict ---

TEST_F(HostSessionTest, AnAcceptedHelloLogsInOnceAndTakesTheStreamWish) {
  verdict = LoginVerdict::device("aa");
  start();
  auto hello = test::phoneHello();
  hello.displayID = 3;
  sendHello(hello);

  EXPECT_TRUE(session->isAuthenticated());
  ASSERT_EQ(authenticated.size(), 1u);
  EXPECT_EQ(authenticated.front().first, LoginVerdict::device("aa"));
  EXPECT_EQ(authenticated.front().second, hello);
  EXPECT_EQ(desired(), (HostSession::StreamRequest{.displayID = 3,
                                                   .quality = StreamQuality::balanced,
                                                   .fps = 30,
                                                   .codec = VideoCodec::h264,
                                                   .fit = std::nullopt}));
  EXPECT_FALSE(connectionClosed());
}

TEST_F(HostSessionTest, AHelloNamingDisplayZeroWantsNoParticularDisplay) {
  start();
  auto hello = test::phoneHello();
  hello.displayID = 0;
  sendHello(hello);
  EXPECT_EQ(desired().displayID, std::nullopt);
}

TEST_F(HostSessionTest, ASecondHelloAfterLoginChangesNothing) {
  start();
  auto first = test::phoneHello();
  first.displayID = 2;
  sendHello(first);
  auto second = test::phoneHello();
  second.deviceName = "다른 폰";
  second.displayID = 9;
  second.fps = 60;
  sendHello(second);

  EXPECT_EQ(verdictsAsked(), 1u);
  EXPECT_EQ(authenticated.size(), 1u);
  EXPECT_EQ(desired().displayID, 2u);
  EXPECT_EQ(desired().fps, 30);
  EXPECT_FALSE(connectionClosed());
  EXPECT_THAT(connection->sentFrames(), IsEmpty());
}

TEST_F(HostSessionTest, ASecondHelloWhileARejectionClosesIsIgnored) {
  verdict = LoginVerdict::reject("인증에 실패했습니다.");
  start();
  sendHello(test::phoneHello());
  verdict = LoginVerdict::password();
  sendHello(test::phoneHello());
  EXPECT_EQ(verdictsAsked(), 1u);
  EXPECT_FALSE(session->isAuthenticated());
  EXPECT_THAT(notices(), ElementsAre("인증에 실패했습니다."));
}

TEST_F(HostSessionTest, ARejectedHelloHearsOneNoticeAndClosesTwoHundredMillisecondsLater) {
  verdict = LoginVerdict::reject("인증에 실패했습니다.");
  start();
  sendHello(test::phoneHello());

  EXPECT_THAT(notices(), ElementsAre("인증에 실패했습니다."));
  EXPECT_EQ(connection->sentFrames().size(), 1u);
  EXPECT_FALSE(session->isAuthenticated());
  EXPECT_THAT(authenticated, IsEmpty());
  clock->advance(199ms);
  settle();
  EXPECT_FALSE(connectionClosed());
  EXPECT_EQ(closeCount(), 0u);
  clock->advance(1ms);
  settle();
  EXPECT_TRUE(connectionClosed());
  EXPECT_EQ(closeCount(), 1u);
  EXPECT_EQ(connection->sentFrames().size(), 1u);
}

TEST_F(HostSessionTest, ARejectionWithoutTextClosesAtOnceWithoutANotice) {
  verdict = LoginVerdict::reject("");
  start();
  sendHello(test::phoneHello());
  EXPECT_TRUE(connectionClosed()) << "no grace without a notice";
  EXPECT_THAT(connection->sentFrames(), IsEmpty());
  EXPECT_EQ(closeCount(), 1u);
}

TEST_F(HostSessionTest, WithoutAnOwnerTheHostIsNotReady) {
  makeSession();
  session->setDelegate(nullptr);
  start();
  sendHello(test::phoneHello());
  EXPECT_THAT(notices(), ElementsAre("Mac 앱이 준비되지 않았습니다."));
  EXPECT_FALSE(session->isAuthenticated());
  clock->advance(200ms);
  settle();
  EXPECT_TRUE(connectionClosed());
}

// --- another protocol version ---

struct VersionCase {
  const char* name;
  std::uint16_t version;
  bool macUpdatesItself;
  const char* notice;
  friend void PrintTo(const VersionCase& tc, std::ostream* out) { *out << tc.name; }
};

class OtherVersion : public HostSessionTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(OtherVersion, IsReportedFirstThenToldTheGapAndClosedAfterTheGrace) {
  macUpdatesItself = GetParam().macUpdatesItself;
  start();
  sendHello(test::phoneHello(GetParam().version));

  EXPECT_THAT(versions, ElementsAre(GetParam().version));
  EXPECT_EQ(framesWhenVersionReported, 0u) << "the version is reported before the notice";
  EXPECT_THAT(notices(), ElementsAre(GetParam().notice));
  EXPECT_EQ(verdictsAsked(), 0u) << "no verdict for a protocol the host does not speak";
  EXPECT_FALSE(session->isAuthenticated());
  clock->advance(199ms);
  settle();
  EXPECT_FALSE(connectionClosed());
  clock->advance(1ms);
  settle();
  EXPECT_TRUE(connectionClosed());
  EXPECT_EQ(closeCount(), 1u);

  sendHello(test::phoneHello(GetParam().version));
  EXPECT_EQ(versions.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, OtherVersion,
    testing::Values(
        VersionCase{"OlderPhone", 9, true, kOlderPhoneNotice},
        VersionCase{"NewerPhoneMacUpdating", 11, true,
                    "Mac 앱이 예전 버전이라 스스로 업데이트하는 중이에요. 1~2분 뒤 다시 연결해 "
                    "주세요."},
        VersionCase{"NewerPhoneMacNotUpdating", 11, false,
                    "Mac 앱이 예전 버전이에요. Mac에서 https://example.test/orva를 열어 새 ORVA "
                    "for Mac을 받아 주세요."}),
    [](const auto& info) { return std::string(info.param.name); });

struct DoorProofCase {
  const char* name;
  bool hasProofCheck;
  bool proofGood;
  bool told;
  friend void PrintTo(const DoorProofCase& tc, std::ostream* out) { *out << tc.name; }
};

class DoorVersion : public HostSessionTest, public testing::WithParamInterface<DoorProofCase> {};

TEST_P(DoorVersion, AWrongVersionOnAHandedOverConnectionIsToldOnlyWithAGoodProof) {
  makeSession(true);
  std::vector<std::optional<Bytes>> checked;
  if (GetParam().hasProofCheck) {
    delegate->proofCheck = [&](const HelloMessage&, const std::optional<Bytes>& exporter) {
      checked.push_back(exporter);
      return GetParam().proofGood;
    };
  }
  start(true);
  sendHello(test::phoneHello(9));

  if (GetParam().hasProofCheck) {
    EXPECT_THAT(checked, ElementsAre(kSessionExporter));
  }
  EXPECT_EQ(secured, 0) << "a door's connection was secured before the session got it";
  if (GetParam().told) {
    EXPECT_THAT(versions, ElementsAre(9));
    EXPECT_THAT(notices(), ElementsAre(kOlderPhoneNotice));
    EXPECT_FALSE(connectionClosed());
    clock->advance(200ms);
    settle();
  } else {
    EXPECT_THAT(versions, IsEmpty());
    EXPECT_THAT(connection->sentFrames(), IsEmpty());
  }
  EXPECT_TRUE(connectionClosed());
  EXPECT_EQ(closeCount(), 1u);
  EXPECT_EQ(connection->startCount(), 0) << "the door started the connection already";
}

INSTANTIATE_TEST_SUITE_P(Proofs, DoorVersion,
                         testing::Values(DoorProofCase{"NoProofCheck", false, false, false},
                                         DoorProofCase{"BadProof", true, false, false},
                                         DoorProofCase{"GoodProof", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostSessionTest, AHandedOverConnectionLogsInOnTheDoorsQueue) {
  makeSession(true);
  delegate->onAuthenticated = [this](const HostSessionRef&, const LoginVerdict&,
                                     const HelloMessage&) {
    EXPECT_TRUE(doorQueue->isCurrent());
    std::lock_guard guard(lock);
    authenticated.emplace_back(LoginVerdict::password(), HelloMessage{});
  };
  start(true);
  sendHello(test::phoneHello());
  EXPECT_TRUE(session->isAuthenticated());
  EXPECT_EQ(authenticated.size(), 1u);
  EXPECT_EQ(session->queue(), doorQueue);
}

// --- the size of a frame body ---

TEST_F(HostSessionTest, BeforeLoginABodyOfExactly64KiBIsRead) {
  start();
  connection->peerSends(paddedTo(phone::encodeHello(test::phoneHello()), 65'536));
  settle();
  EXPECT_EQ(verdictsAsked(), 1u);
  EXPECT_TRUE(session->isAuthenticated());
}

TEST_F(HostSessionTest, BeforeLoginOneByteMoreClosesWithoutAVerdictOrNotice) {
  start();
  connection->peerSends(paddedTo(phone::encodeHello(test::phoneHello()), 65'537));
  settle();
  EXPECT_EQ(verdictsAsked(), 0u);
  EXPECT_TRUE(connectionClosed());
  EXPECT_THAT(connection->sentFrames(), IsEmpty());
  EXPECT_EQ(closeCount(), 1u);
}

TEST_F(HostSessionTest, TheLargerLimitHoldsFromTheFrameRightAfterTheHello) {
  start();
  // Both frames arrive together: the second header is judged after the hello was accepted.
  Bytes both = bytesOf(phone::encodeHello(test::phoneHello()));
  const Bytes ping = paddedTo(phone::encodeClientMessage(client::Ping{0x1234}), 1'000'000);
  both.insert(both.end(), ping.begin(), ping.end());
  connection->peerSends(both);
  settle();
  EXPECT_FALSE(connectionClosed());
  EXPECT_THAT(sent(), ElementsAre(HostMessage{host::Pong{0x1234}}));
}

TEST_F(HostSessionTest, AfterLoginAHeaderOverTheLargerLimitCloses) {
  logIn();
  const std::uint32_t tooLarge = 67'108'865;
  connection->peerSends(
      Bytes{static_cast<std::uint8_t>(tooLarge), static_cast<std::uint8_t>(tooLarge >> 8),
            static_cast<std::uint8_t>(tooLarge >> 16), static_cast<std::uint8_t>(tooLarge >> 24),
            rawValue(MessageType::ping)});
  settle();
  EXPECT_TRUE(connectionClosed());
  EXPECT_EQ(closeCount(), 1u);
}

// --- closing and the teardown ---

TEST_F(HostSessionTest, TheTeardownRunsOnceWhenThePhoneEndsDuringTheGrace) {
  logIn();
  session->close("Mac에서 연결을 끊었습니다.");
  settle();
  EXPECT_THAT(notices(), ElementsAre("Mac에서 연결을 끊었습니다."));
  clock->advance(100ms);
  connection->peerEnds();
  settle();
  ASSERT_EQ(closeCount(), 1u);
  EXPECT_EQ(closes.front(), std::nullopt) << "the phone's end is an orderly one";

  clock->advance(100ms);  // the grace's own close finds the connection finished
  settle();
  session->close();
  session->close("또");
  settle();
  EXPECT_EQ(closeCount(), 1u);
  EXPECT_EQ(connection->cancelCount(), 1);
  EXPECT_THAT(notices(), ElementsAre("Mac에서 연결을 끊었습니다."))
      << "a closed session sends no further closing notice";
}

TEST_F(HostSessionTest, TheConnectionsErrorReachesTheServerAndTheLog) {
  logIn();
  net::NetError reset;
  reset.code = 104;
  reset.description = "connection reset by peer";
  connection->failNextReceive(reset);
  settle();
  ASSERT_EQ(closeCount(), 1u);
  ASSERT_TRUE(closes.front().has_value());
  EXPECT_EQ(closes.front()->code, 104);
  EXPECT_TRUE(logs.contains(LogCategory::session, LogLevel::notice, "session closed: posix 104"));
}

TEST_F(HostSessionTest, OnlyALoggedInSessionWritesItsCloseLine) {
  start();
  session->close();
  settle();
  EXPECT_EQ(closeCount(), 1u);
  for (const auto& line : logs.messages(LogCategory::session)) {
    EXPECT_EQ(line.rfind("session closed", 0), std::string::npos) << line;
  }

  session.reset();
  logIn();
  session->close();
  settle();
  EXPECT_TRUE(logs.contains(LogCategory::session, LogLevel::notice, "session closed: clean"));
}

TEST_F(HostSessionTest, AWaitingNetworkPathEndsTheSessionWithoutANotice) {
  logIn();
  connection->report(net::ConnectionState::waiting);
  settle();
  EXPECT_TRUE(connectionClosed());
  EXPECT_THAT(connection->sentFrames(), IsEmpty());
  EXPECT_EQ(closeCount(), 1u);
}

TEST_F(HostSessionTest, TheTeardownRunsEvenWhenNobodyElseHoldsTheSession) {
  start();
  const std::weak_ptr<HostSession> weak = session;
  session.reset();
  settle();
  ASSERT_FALSE(weak.expired()) << "the open connection keeps its session";
  connection->peerEnds();
  settle();
  EXPECT_EQ(closeCount(), 1u);
  EXPECT_TRUE(weak.expired()) << "and lets it go once it has closed";
}

// --- notices and what the session sends ---

TEST_F(HostSessionTest, AdvisoryNoticesWaitForTheFirstPictureThenGoOutInOrderOnce) {
  logIn();
  session->sendNotice("첫째");
  session->sendNotice("둘째");
  session->sendNotice("첫째");
  settle();
  EXPECT_THAT(connection->sentFrames(), IsEmpty());

  send(client::FrameAck{1});
  EXPECT_THAT(notices(), ElementsAre("첫째", "둘째"));

  session->sendNotice("셋째");
  session->sendNotice("셋째");
  settle();
  EXPECT_THAT(notices(), ElementsAre("첫째", "둘째", "셋째", "셋째"))
      << "once open, each advice goes out at once, repeats included";
  send(client::FrameAck{2});
  EXPECT_EQ(notices().size(), 4u) << "a later acknowledgement releases nothing again";
}

// Characters without a key of their own wait for lent keys to settle; the session answers the
// phone meanwhile.
TEST_F(HostSessionTest, APingIsAnsweredWhileALongTextIsBeingTyped) {
  inputEvents = std::make_shared<test::FakeInputEvents>();
  logIn();
  inputEvents->take();
  std::string text;
  for (int syllable = 0; syllable < 1000; ++syllable) text += "가";
  send(client::Text{.text = text});
  send(client::Ping{.value = 7});
  EXPECT_THAT(sent(), ElementsAre(HostMessage{host::Pong{7}})) << "no time has passed";
  const auto beforeSettling = inputEvents->take();
  EXPECT_EQ(std::count(beforeSettling.begin(), beforeSettling.end(), "key 240 down"), 0)
      << "the text is still being typed";

  clock->advance(1s);
  settle();
  const auto typed = inputEvents->take();
  EXPECT_EQ(std::count(typed.begin(), typed.end(), "key 240 down"), 1000) << "all of it";
  ASSERT_FALSE(typed.empty());
  EXPECT_EQ(typed.back(), "finish typing");
}

TEST_F(HostSessionTest, APhoneWhoseInputCannotReachTheDesktopHearsSoWithTheFirstPicture) {
  const char* const noInput =
      "Mac에서 '손쉬운 사용' 권한이 없어 마우스·키보드 제어가 되지 않습니다. 메뉴 막대의 ORVA "
      "아이콘에서 권한을 허용해 주세요.";
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "input allowed" : "no input");
    if (session) {
      session->close();
      settle();
    }
    inputAllowed = allowed;
    makeSession();
    logIn();
    EXPECT_THAT(notices(), IsEmpty());
    send(client::FrameAck{1});
    if (allowed) {
      EXPECT_THAT(notices(), IsEmpty());
    } else {
      EXPECT_THAT(notices(), ElementsAre(noInput));
    }
  }
}

TEST_F(HostSessionTest, HeldNoticesFollowACloseNoticeOnlyIfAPictureIsSeenBeforeTheClose) {
  logIn();
  session->sendNotice("기다리는 안내");
  session->close("Mac에서 연결을 끊었습니다.");
  settle();
  EXPECT_THAT(notices(), ElementsAre("Mac에서 연결을 끊었습니다."))
      << "the closing notice passes the gate";

  send(client::FrameAck{1});
  EXPECT_THAT(notices(), ElementsAre("Mac에서 연결을 끊었습니다.", "기다리는 안내"));
  clock->advance(200ms);
  settle();
  EXPECT_EQ(closeCount(), 1u);
}

TEST_F(HostSessionTest, ASessionThatEndsBeforeAnyPictureNeverSendsItsHeldNotices) {
  logIn();
  session->sendNotice("기다리는 안내");
  settle();
  connection->peerEnds();
  settle();
  session->sendNotice("늦은 안내");
  settle();
  EXPECT_THAT(notices(), IsEmpty());
}

TEST_F(HostSessionTest, ThePairedMessageGoesOutAtOnceBeforeAnyPicture) {
  logIn();
  session->sendNotice("기다리는 안내");
  session->sendPaired(kHostID, "0123456789abcdef0123456789abcdef", Bytes(32, 0x5C));
  settle();
  EXPECT_THAT(sent(), ElementsAre(HostMessage{host::Paired{
                          kHostID, "0123456789abcdef0123456789abcdef", Bytes(32, 0x5C)}}));
}

TEST_F(HostSessionTest, APingIsAnsweredWithItsOwnValue) {
  logIn();
  send(client::Ping{0xFEDCBA9876543210});
  send(client::Ping{0});
  EXPECT_THAT(sent(),
              ElementsAre(HostMessage{host::Pong{0xFEDCBA9876543210}}, HostMessage{host::Pong{0}}));
}

TEST_F(HostSessionTest, AFitRequestIsAnsweredUnsupported) {
  logIn();
  send(FitRequest{.on = true, .width = 390, .height = 844});
  send(FitRequest{.on = false, .width = 0, .height = 0});
  const HostMessage unsupported{
      FitStatus{.state = FitStatus::State::unsupported, .width = 0, .height = 0}};
  EXPECT_THAT(sent(), ElementsAre(unsupported, unsupported));
  EXPECT_EQ(desired().fit, std::nullopt);
}

TEST_F(HostSessionTest, AConfigureWithDisplayZeroKeepsTheDisplayAskedForBefore) {
  verdict = LoginVerdict::password();
  start();
  auto hello = test::phoneHello();
  hello.displayID = 4;
  sendHello(hello);

  send(ConfigureMessage{.quality = StreamQuality::low, .fps = 15, .displayID = 0});
  auto wish = desired();
  EXPECT_EQ(wish.displayID, 4u);
  EXPECT_EQ(wish.quality, StreamQuality::low);
  EXPECT_EQ(wish.fps, 15);
  EXPECT_EQ(wish.codec, VideoCodec::h264) << "the codec is the hello's for the whole session";

  send(ConfigureMessage{.quality = StreamQuality::high, .fps = 60, .displayID = 7});
  EXPECT_EQ(desired().displayID, 7u);
  EXPECT_THAT(connection->sentFrames(), IsEmpty());
}

// --- the gate itself ---

// One step: advise a text (or, with none, the first picture) and what goes out then.
struct GateStep {
  std::optional<std::string> advise;
  std::vector<std::string> released;
};

struct GateCase {
  const char* name;
  std::vector<GateStep> steps;
  friend void PrintTo(const GateCase& tc, std::ostream* out) { *out << tc.name; }
};

class NoticeGateRule : public testing::TestWithParam<GateCase> {};

TEST_P(NoticeGateRule, ReleasesWhatTheFirstPictureAllows) {
  NoticeGate gate;
  for (std::size_t index = 0; index < GetParam().steps.size(); ++index) {
    const auto& step = GetParam().steps[index];
    const auto released = step.advise ? gate.advise(*step.advise) : gate.pictureSeen();
    EXPECT_EQ(released, step.released) << "step " << index;
  }
}

const std::optional<std::string> kPicture;

INSTANTIATE_TEST_SUITE_P(
    Sequences, NoticeGateRule,
    testing::Values(
        GateCase{"HeldUntilThePicture", {{"a", {}}, {kPicture, {"a"}}}},
        GateCase{"DuplicatesHeldOnce", {{"a", {}}, {"a", {}}, {kPicture, {"a"}}}},
        GateCase{"OrderKept", {{"b", {}}, {"a", {}}, {"b", {}}, {kPicture, {"b", "a"}}}},
        GateCase{"OpenSendsAtOnceAndRepeats",
                 {{kPicture, {}}, {"a", {"a"}}, {"a", {"a"}}, {kPicture, {}}}},
        GateCase{"NothingHeldNothingReleased", {{kPicture, {}}, {kPicture, {}}}},
        GateCase{"ReleasedOnlyOnce", {{"a", {}}, {kPicture, {"a"}}, {kPicture, {}}, {"b", {"b"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
