// What a logged-in session keeps doing beside its stream, on virtual time: the pointer's place on
// the streamed display, closing a phone that went silent, the clipboard in both directions, and
// the display held awake for as long as the session lasts.
#include <gmock/gmock.h>

#include <atomic>
#include <mutex>

#include "core/clipboard_policy.h"
#include "core/host_session.h"
#include "core/parts_desktop.h"
#include "fake_connection.h"
#include "fake_input_events.h"
#include "idle_stream.h"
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

constexpr const char* kPlainText = "text/plain;charset=utf-8";
constexpr const char* kConcealed = "org.nspasteboard.ConcealedType";

// The desktop's clipboard as another program would change it; the session reads and writes it
// on the main queue while the test looks from its own thread.
class FakePasteboard final : public Pasteboard {
 public:
  std::int64_t changeCount() override {
    std::lock_guard guard(lock_);
    ++countReads_;
    return count_;
  }
  std::vector<std::string> types() override {
    std::lock_guard guard(lock_);
    return types_;
  }
  std::optional<std::string> plainText() override {
    std::lock_guard guard(lock_);
    ++textReads_;
    return text_;
  }
  void setPlainText(const std::string& text, bool concealed) override {
    std::lock_guard guard(lock_);
    ++count_;
    text_ = text;
    types_ = {kPlainText};
    writes_.emplace_back(text, concealed);
  }

  // Another program copies.
  void copy(std::optional<std::string> text, std::vector<std::string> types = {kPlainText}) {
    std::lock_guard guard(lock_);
    ++count_;
    text_ = std::move(text);
    types_ = std::move(types);
  }

  int countReads() const {
    std::lock_guard guard(lock_);
    return countReads_;
  }
  int textReads() const {
    std::lock_guard guard(lock_);
    return textReads_;
  }
  std::vector<std::pair<std::string, bool>> writes() const {
    std::lock_guard guard(lock_);
    return writes_;
  }

 private:
  mutable std::mutex lock_;
  std::int64_t count_ = 7;
  std::optional<std::string> text_;
  std::vector<std::string> types_;
  int countReads_ = 0;
  int textReads_ = 0;
  std::vector<std::pair<std::string, bool>> writes_;
};

// Records what the session asks of the display's power: "activity <reason>", "hold <id>" with
// the id it handed out (0 when it refused), "release <id>".
class FakeDisplaySleep final : public DisplaySleepBlocker {
 public:
  void declareUserActivity(const std::string& reason) override { note("activity " + reason); }
  std::uint32_t preventDisplaySleep(const std::string& reason) override {
    std::lock_guard guard(lock_);
    EXPECT_EQ(reason, "ORVA remote session");
    const std::uint32_t id = refuse ? 0 : ++lastID_;
    calls_.push_back("hold " + std::to_string(id));
    return id;
  }
  void release(std::uint32_t hold) override { note("release " + std::to_string(hold)); }

  std::vector<std::string> calls() const {
    std::lock_guard guard(lock_);
    return calls_;
  }

  bool refuse = false;

 private:
  void note(std::string call) {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex lock_;
  std::uint32_t lastID_ = 0;
  std::vector<std::string> calls_;
};

// The desktop's pointer, read by the session's cursor poll.
struct FakePointer {
  void moveTo(std::optional<InputInjector::Point> point) {
    std::lock_guard guard(lock);
    at = point;
  }
  std::optional<InputInjector::Point> read() {
    std::lock_guard guard(lock);
    ++reads;
    return at;
  }
  int readCount() {
    std::lock_guard guard(lock);
    return reads;
  }

  std::mutex lock;
  std::optional<InputInjector::Point> at;
  int reads = 0;
};

// The streamed display: 800×600 pixels whose top left corner is at (100, 50) on the X screen.
constexpr x11::ScreenRect kStreamed{100, 50, 800, 600};

DisplayCatalog catalogOfTheStreamedDisplay(x11::ScreenRect rect = kStreamed, std::uint32_t id = 1) {
  CaptureDisplay display;
  display.id = id;
  display.widthPt = rect.width;
  display.heightPt = rect.height;
  display.modePixels = std::pair{double(rect.width), double(rect.height)};
  display.area = {rect.x, rect.y, std::uint32_t(rect.width), std::uint32_t(rect.height)};
  return DisplayCatalog::build({display}, {{id, "모니터"}}, id);
}

// The desktop's one display as the test arranges it; read on the session queue.
struct Arrangement {
  void set(x11::ScreenRect rect, std::uint32_t id = 1) {
    std::lock_guard guard(lock);
    streamed = rect;
    displayID = id;
  }
  DisplayCatalog catalog() {
    std::lock_guard guard(lock);
    return catalogOfTheStreamedDisplay(streamed, displayID);
  }
  std::mutex lock;
  x11::ScreenRect streamed = kStreamed;
  std::uint32_t displayID = 1;
};

HelloMessage hello() {
  HelloMessage hello;
  hello.version = host::Welcome::kVersion;
  hello.deviceName = "테스트 폰";
  hello.quality = StreamQuality::balanced;
  hello.fps = 30;
  hello.codec = VideoCodec::h264;
  hello.deviceID = "aa";
  hello.installID = "install-1";
  hello.proof = Bytes(32, 0x42);
  return hello;
}

class SessionMonitorsTest : public testing::Test {
 protected:
  void TearDown() override {
    if (session) session->close();
    clock->advance(1s);
    settle();
  }

  void settle() { clock->settle(); }

  // A desktop with a pointer, a clipboard and a display to hold awake; with `streams` the
  // session also streams the display above.
  HostSession::Environment environment() {
    HostSession::Environment made;
    made.clock = clock;
    made.mainQueue = mainQueue;
    made.pasteboard = pasteboard;
    made.bus = bus;
    made.displaySleep = displaySleep;
    auto& parts = test::PartsDesktop::in(made);
    parts.makePointerLocation = [this] {
      auto reader = std::make_shared<int>(0);
      pointerReader = reader;
      return SessionEnvironment::PointerLocation(
          [pointer = pointer, reader] { return pointer->read(); });
    };
    parts.makeInjector = [this] { return std::make_shared<InputInjector>(inputEvents, clock); };
    if (streams) {
      parts.displayProbes = DisplayWake::Probes{
          .load = [arrangement =
                       arrangement] { return DisplayCatalog::LoadResult(arrangement->catalog()); },
          .mainAsleep = [] { return false; },
          .captureAllowed = [] { return true; },
      };
      parts.makePipeline = test::idlePipelines(clock);
    }
    return made;
  }

  void logIn() { logIn(environment()); }

  void logIn(HostSession::Environment made) {
    connection = std::make_shared<test::FakeConnection>(nullptr);
    connection->setKeyingMaterial(Bytes(32, 0xE1));
    session = HostSession::make(Uuid::random(), connection, "host-id", "작업실 컴퓨터", nullptr,
                                false, std::move(made));
    session->setDelegate(delegate);
    delegate->verifier = [](const HelloMessage&, const std::optional<Bytes>&) {
      return LoginVerdict::password();
    };
    delegate->onClosed = [this](const HostSessionRef&, const std::optional<net::NetError>&) {
      ++closes;
    };
    session->start();
    connection->report(net::ConnectionState::ready);
    settle();
    phoneSends(bytesOf(phone::encodeHello(hello())));
    ASSERT_TRUE(session->isAuthenticated());
  }

  void phoneSends(Bytes frame) {
    connection->peerSends(std::move(frame));
    settle();
  }
  void send(const ClientMessage& message) {
    phoneSends(bytesOf(phone::encodeClientMessage(message)));
  }

  void advance(Duration elapsed) {
    clock->advance(elapsed);
    settle();
  }

  void closeSession() {
    session->close();
    settle();
  }

  std::vector<HostMessage> sent() const { return test::sentMessages(*connection); }

  template <class Message>
  std::vector<Message> sentOf() const {
    return test::messagesOf<Message>(sent());
  }

  std::vector<host::Cursor> cursors() const { return sentOf<host::Cursor>(); }

  std::vector<std::string> clipboardTexts() const {
    std::vector<std::string> texts;
    for (const auto& clipboard : sentOf<host::Clipboard>()) texts.push_back(clipboard.text);
    return texts;
  }

  bool connectionClosed() const { return connection->cancelCount() > 0; }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef mainQueue = SerialQueue::make("qba.main", SerialQueue::QoS::userInitiated, clock);
  std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
  std::shared_ptr<FakeDisplaySleep> displaySleep = std::make_shared<FakeDisplaySleep>();
  std::shared_ptr<FakePointer> pointer = std::make_shared<FakePointer>();
  // The reader the last session made: a reader holds an X connection the server keeps telling
  // of every motion, so a session lets go of it when it stops.
  std::weak_ptr<int> pointerReader;
  std::shared_ptr<test::FakeInputEvents> inputEvents = [] {
    auto events = std::make_shared<test::FakeInputEvents>();
    events->bounds = kStreamed;
    return events;
  }();
  bool streams = false;
  std::shared_ptr<Arrangement> arrangement = std::make_shared<Arrangement>();
  std::shared_ptr<NotificationBus> bus = NotificationBus::make(mainQueue);
  std::shared_ptr<test::FakeConnection> connection;
  HostSessionRef session;
  std::shared_ptr<test::SessionDelegateStub> delegate =
      std::make_shared<test::SessionDelegateStub>();
  std::atomic<int> closes{0};
  test::LogCapture logs;
};

// --- the pointer ---

// One poll: where the pointer is, and the cursor message it brings, if any.
struct PollStep {
  std::optional<InputInjector::Point> pointer;
  std::optional<std::pair<float, float>> reported;
};

struct PointerCase {
  const char* name;
  std::vector<PollStep> steps;
  friend void PrintTo(const PointerCase& tc, std::ostream* out) { *out << tc.name; }
};

class PointerOnTheStreamedDisplay : public SessionMonitorsTest,
                                    public testing::WithParamInterface<PointerCase> {};

TEST_P(PointerOnTheStreamedDisplay, IsReportedOnlyWhenItMovedMoreThanHalfAPointInside) {
  pointer->moveTo(std::nullopt);
  logIn();
  ASSERT_THAT(cursors(), IsEmpty());
  for (std::size_t index = 0; index < GetParam().steps.size(); ++index) {
    const auto& step = GetParam().steps[index];
    const std::size_t before = cursors().size();
    pointer->moveTo(step.pointer);
    advance(33ms);
    const auto now = cursors();
    if (!step.reported) {
      EXPECT_EQ(now.size(), before) << "step " << index;
      continue;
    }
    ASSERT_EQ(now.size(), before + 1) << "step " << index;
    EXPECT_FLOAT_EQ(now.back().x, step.reported->first) << "step " << index;
    EXPECT_FLOAT_EQ(now.back().y, step.reported->second) << "step " << index;
  }
}

using Point = InputInjector::Point;
const std::optional<std::pair<float, float>> kNothing;

INSTANTIATE_TEST_SUITE_P(
    Moves, PointerOnTheStreamedDisplay,
    testing::Values(PointerCase{"StandingStillIsReportedOnce",
                                {{Point{500, 350}, std::pair{0.5f, 0.5f}},
                                 {Point{500, 350}, kNothing},
                                 {Point{500, 350}, kNothing}}},
                    PointerCase{"HalfAPointIsNoMove",
                                {{Point{500, 350}, std::pair{0.5f, 0.5f}},
                                 {Point{500.5, 349.5}, kNothing},
                                 {Point{499.5, 350.5}, kNothing},
                                 {Point{500.6, 350}, std::pair{0.50075f, 0.5f}},
                                 {Point{500.6, 349.4}, std::pair{0.50075f, 0.499f}}}},
                    PointerCase{"LeavingSendsNothingAndComingBackReports",
                                {{Point{500, 350}, std::pair{0.5f, 0.5f}},
                                 {Point{50, 350}, kNothing},
                                 {Point{1000, 700}, kNothing},
                                 {Point{500, 350}, std::pair{0.5f, 0.5f}}}},
                    PointerCase{"LowerEdgesBelongToTheDisplayUpperOnesDoNot",
                                {{Point{100, 50}, std::pair{0.0f, 0.0f}},
                                 {Point{899, 649}, std::pair{799.0f / 800, 599.0f / 600}},
                                 {Point{900, 649}, kNothing},
                                 {Point{899, 650}, kNothing},
                                 {Point{99, 50}, kNothing},
                                 {Point{100, 49}, kNothing}}},
                    PointerCase{"AnUnreadablePointerIsSkipped",
                                {{Point{500, 350}, std::pair{0.5f, 0.5f}},
                                 {std::nullopt, kNothing},
                                 {Point{500, 350}, kNothing},
                                 {Point{700, 50}, std::pair{0.75f, 0.0f}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionMonitorsTest, ThePointerIsPolledEvery33Milliseconds) {
  pointer->moveTo(Point{500, 350});
  logIn();
  const int atLogin = pointer->readCount();
  EXPECT_EQ(atLogin, 1) << "the first poll comes with the login";
  advance(32ms);
  EXPECT_EQ(pointer->readCount(), atLogin);
  advance(1ms);
  EXPECT_EQ(pointer->readCount(), atLogin + 1);
  advance(330ms);
  EXPECT_EQ(pointer->readCount(), atLogin + 11);
}

TEST_F(SessionMonitorsTest, AStreamThatStartsAgainHearsWhereTheStillPointerIs) {
  streams = true;
  pointer->moveTo(Point{300, 200});
  logIn();
  ASSERT_EQ(sentOf<host::Welcome>().size(), 1u) << "the stream started";
  advance(100ms);
  const std::size_t before = cursors().size();
  ASSERT_GE(before, 1u);
  advance(100ms);
  ASSERT_EQ(cursors().size(), before) << "a still pointer is not reported again";

  send(ConfigureMessage{.quality = StreamQuality::low, .fps = 60, .displayID = 0});
  ASSERT_EQ(sentOf<host::Welcome>().size(), 2u) << "the stream started again";
  advance(33ms);
  const auto reported = cursors();
  ASSERT_EQ(reported.size(), before + 1);
  EXPECT_EQ(reported.back(), (host::Cursor{0.25f, 0.25f}));
  advance(100ms);
  EXPECT_EQ(cursors().size(), before + 1);
}

// --- the streamed display's changes ---

TEST_F(SessionMonitorsTest, WhenTheStreamedDisplayMovesInputFollowsAndThePointerIsToldAgain) {
  streams = true;
  pointer->moveTo(Point{500, 350});
  logIn();
  advance(100ms);
  ASSERT_EQ(cursors().back(), (host::Cursor{0.5f, 0.5f}));
  const std::size_t before = cursors().size();

  arrangement->set({500, 50, 800, 600});
  bus->post(Notification{.name = DisplayWatch::kChanged, .object = {}, .userInfo = {}});
  advance(33ms);
  EXPECT_EQ(sentOf<host::Welcome>().size(), 1u) << "the same picture: capture goes on";
  ASSERT_EQ(cursors().size(), before + 1) << "the pointer is told again";
  EXPECT_EQ(cursors().back(), (host::Cursor{0.0f, 0.5f})) << "on the display where it is now";
}

struct ArrangementCase {
  const char* name;
  x11::ScreenRect rect;
  std::uint32_t displayID;
  friend void PrintTo(const ArrangementCase& tc, std::ostream* out) { *out << tc.name; }
};

class StreamedDisplayChange : public SessionMonitorsTest,
                              public testing::WithParamInterface<ArrangementCase> {};

TEST_P(StreamedDisplayChange, StartsCaptureAgain) {
  streams = true;
  logIn();
  ASSERT_EQ(sentOf<host::Welcome>().size(), 1u);
  arrangement->set(GetParam().rect, GetParam().displayID);
  bus->post(Notification{.name = DisplayWatch::kChanged, .object = {}, .userInfo = {}});
  advance(100ms);
  ASSERT_EQ(sentOf<host::Welcome>().size(), 2u);
  EXPECT_EQ(sentOf<StreamInfoMessage>().back().width, std::uint32_t(GetParam().rect.width));
}

INSTANTIATE_TEST_SUITE_P(Arrangements, StreamedDisplayChange,
                         testing::Values(ArrangementCase{"AnotherSize", {100, 50, 1024, 768}, 1},
                                         ArrangementCase{"GoneForAnother", {0, 0, 640, 480}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionMonitorsTest, AnUnchangedDisplayLeavesTheStreamAlone) {
  streams = true;
  logIn();
  bus->post(Notification{.name = DisplayWatch::kChanged, .object = {}, .userInfo = {}});
  advance(100ms);
  EXPECT_EQ(sentOf<host::Welcome>().size(), 1u);
}

// --- the phone's signs of life ---

TEST_F(SessionMonitorsTest, APhoneSilentForAMinuteIsClosedOnTheSixtiethTickWithoutANotice) {
  logIn();
  advance(59s);
  EXPECT_FALSE(connectionClosed());
  advance(999ms);
  EXPECT_FALSE(connectionClosed());
  advance(1ms);
  EXPECT_TRUE(connectionClosed());
  EXPECT_EQ(closes.load(), 1);
  EXPECT_THAT(sentOf<host::Notice>(), IsEmpty());
  EXPECT_TRUE(logs.contains(LogCategory::session, LogLevel::notice,
                            "nothing from the phone for 60 s: closing"));
}

struct SignOfLifeCase {
  const char* name;
  Bytes frame;
  friend void PrintTo(const SignOfLifeCase& tc, std::ostream* out) { *out << tc.name; }
};

class SignOfLife : public SessionMonitorsTest,
                   public testing::WithParamInterface<SignOfLifeCase> {};

TEST_P(SignOfLife, RestartsTheCountSoTheCloseComesSixtyTicksAfterTheLastFrame) {
  logIn();
  for (int round = 0; round < 4; ++round) {
    advance(30s);
    phoneSends(GetParam().frame);
  }
  advance(500ms);
  phoneSends(GetParam().frame);  // between two ticks: the next one is only half a second away
  EXPECT_FALSE(connectionClosed()) << "two minutes with a frame every 30 s";

  advance(59s);
  EXPECT_FALSE(connectionClosed()) << "59 ticks since the last frame";
  advance(500ms);
  EXPECT_TRUE(connectionClosed()) << "the 60th tick, 59.5 s after the last frame";
  EXPECT_EQ(closes.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SignOfLife,
    testing::Values(SignOfLifeCase{"Ping", bytesOf(phone::encodeClientMessage(client::Ping{5}))},
                    // A hello cut short after its version: it cannot be read.
                    SignOfLifeCase{"FrameThatDoesNotDecode",
                                   Bytes{2, 0, 0, 0, rawValue(MessageType::hello), 10, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionMonitorsTest, TheWatchEndsWithTheSession) {
  logIn();
  advance(30s);
  closeSession();
  ASSERT_EQ(closes.load(), 1);
  advance(120s);
  EXPECT_EQ(closes.load(), 1);
  EXPECT_FALSE(logs.contains(LogCategory::session, LogLevel::notice,
                             "nothing from the phone for 60 s: closing"));
}

// --- the clipboard, from the computer to the phone ---

struct PolicyCase {
  const char* name;
  std::vector<std::string> types;
  bool mayLeave;
  friend void PrintTo(const PolicyCase& tc, std::ostream* out) { *out << tc.name; }
};

class MarkedContents : public testing::TestWithParam<PolicyCase> {};

TEST_P(MarkedContents, StayOnThisComputer) {
  EXPECT_EQ(ClipboardPolicy::mayLeaveTheMac(GetParam().types), GetParam().mayLeave);
}

INSTANTIATE_TEST_SUITE_P(
    Types, MarkedContents,
    testing::Values(
        PolicyCase{"NoTypes", {}, true},
        PolicyCase{"PlainText", {"TARGETS", "UTF8_STRING", kPlainText, "text/html"}, true},
        PolicyCase{"Concealed", {kPlainText, kConcealed}, false},
        PolicyCase{"Transient", {"org.nspasteboard.TransientType", kPlainText}, false},
        PolicyCase{"AutoGenerated", {kPlainText, "org.nspasteboard.AutoGeneratedType"}, false},
        PolicyCase{"PasswordManager", {"com.agilebits.onepassword"}, false},
        PolicyCase{"ClipboardToolTransient", {kPlainText, "x-orva-transient"}, false},
        PolicyCase{"TextExpander", {"com.typeit4me.clipping", kPlainText}, false},
        PolicyCase{"Generator", {kPlainText, "Pasteboard generator type"}, false},
        PolicyCase{"KdePasswordHint", {kPlainText, "x-kde-passwordManagerHint"}, false},
        // A name is a marker only as a whole.
        PolicyCase{"MarkerAsPrefix", {"org.nspasteboard.ConcealedTypeX"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShareCase {
  const char* name;
  std::optional<std::string> text;
  std::vector<std::string> types;
  bool shared;
  friend void PrintTo(const ShareCase& tc, std::ostream* out) { *out << tc.name; }
};

class ShareableText : public testing::TestWithParam<ShareCase> {};

TEST_P(ShareableText, IsPlainTextUnderAMillionBytesWithoutAMarker) {
  FakePasteboard pasteboard;
  pasteboard.copy(GetParam().text, GetParam().types);
  const auto shared = HostSession::shareableClipboardText(pasteboard);
  if (GetParam().shared) {
    EXPECT_EQ(shared, GetParam().text);
  } else {
    EXPECT_EQ(shared, std::nullopt);
  }
}

// A text of exactly `bytes` UTF-8 bytes, three-byte Hangul as far as it goes.
std::string textOfBytes(std::size_t bytes) {
  std::string text;
  while (text.size() + 3 <= bytes) text += "한";
  text.append(bytes - text.size(), 'a');
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Contents, ShareableText,
    testing::Values(ShareCase{"Text", "안녕하세요", {kPlainText}, true},
                    ShareCase{"Bytes999999", textOfBytes(999'999), {kPlainText}, true},
                    ShareCase{"Bytes1000000", textOfBytes(1'000'000), {kPlainText}, false},
                    ShareCase{"Empty", "", {kPlainText}, false},
                    ShareCase{"NoText", std::nullopt, {"image/png"}, false},
                    ShareCase{"Concealed", "hunter2", {kPlainText, kConcealed}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionMonitorsTest, TheClipboardAtLoginReachesThePhone) {
  pasteboard->copy("로그인 때 복사한 글");
  logIn();
  EXPECT_THAT(clipboardTexts(), ElementsAre("로그인 때 복사한 글"));
}

TEST_F(SessionMonitorsTest, ACopiedSecretNeverReachesThePhoneTheSameTextUnmarkedDoes) {
  pasteboard->copy("hunter2", {kPlainText, kConcealed});
  logIn();
  advance(3s);
  EXPECT_THAT(clipboardTexts(), IsEmpty());

  pasteboard->copy("hunter2", {kPlainText, "x-kde-passwordManagerHint"});
  advance(1s);
  EXPECT_THAT(clipboardTexts(), IsEmpty());

  pasteboard->copy("hunter2");
  advance(1s);
  EXPECT_THAT(clipboardTexts(), ElementsAre("hunter2"));
}

TEST_F(SessionMonitorsTest, EachCopyIsSentOnceAtTheNextSecondsLook) {
  logIn();
  pasteboard->copy("하나");
  advance(999ms);
  EXPECT_THAT(clipboardTexts(), IsEmpty());
  advance(1ms);
  EXPECT_THAT(clipboardTexts(), ElementsAre("하나"));

  advance(5s);
  pasteboard->copy("하나");  // the same text copied again is a new copy
  pasteboard->copy("둘");
  advance(1s);
  EXPECT_THAT(clipboardTexts(), ElementsAre("하나", "둘"));
}

TEST_F(SessionMonitorsTest, AlmostAMillionBytesReachThePhoneAMillionOrNothingDoNot) {
  logIn();
  const std::string largest = textOfBytes(999'999);
  pasteboard->copy(largest);
  advance(1s);
  pasteboard->copy(textOfBytes(1'000'000));
  advance(1s);
  pasteboard->copy("");
  advance(1s);
  const auto texts = clipboardTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts.front(), largest);
}

TEST_F(SessionMonitorsTest, TheContentsAreReadOnlyWhenTheChangeCountMoved) {
  pasteboard->copy("처음");
  logIn();
  const int textReads = pasteboard->textReads();
  const int countReads = pasteboard->countReads();
  advance(5s);
  EXPECT_EQ(pasteboard->countReads(), countReads + 5);
  EXPECT_EQ(pasteboard->textReads(), textReads);
}

// --- the clipboard, from the phone to the computer ---

TEST_F(SessionMonitorsTest, ThePhonesTextIsSetUnmarkedAndNotSentBack) {
  logIn();
  send(client::Clipboard{.text = "폰에서 복사", .paste = false});
  EXPECT_THAT(pasteboard->writes(), ElementsAre(std::pair{std::string("폰에서 복사"), false}));
  advance(3s);
  EXPECT_THAT(clipboardTexts(), IsEmpty());

  pasteboard->copy("컴퓨터에서 복사");
  advance(1s);
  EXPECT_THAT(clipboardTexts(), ElementsAre("컴퓨터에서 복사"));
}

TEST_F(SessionMonitorsTest, WithPasteCommandVGoesDownAndUp60MillisecondsAfterTheText) {
  logIn();
  inputEvents->take();
  send(client::Clipboard{.text = "붙여넣기", .paste = true});
  ASSERT_EQ(pasteboard->writes().size(), 1u);
  advance(59ms);
  EXPECT_THAT(inputEvents->take(), IsEmpty());
  advance(1ms);
  // Command is the desktop's Control; the injector presses it around each of its own events.
  const auto v = std::to_string(test::FakeInputEvents::keycodeOf('v'));
  const auto control = std::to_string(test::FakeInputEvents::kControlL);
  EXPECT_THAT(inputEvents->take(), ElementsAre("key " + control + " down", "key " + v + " down",
                                               "key " + control + " up", "key " + control + " down",
                                               "key " + v + " up", "key " + control + " up"));
}

TEST_F(SessionMonitorsTest, WithoutPasteNothingIsTyped) {
  logIn();
  inputEvents->take();
  send(client::Clipboard{.text = "그냥 복사", .paste = false});
  advance(1s);
  EXPECT_THAT(inputEvents->take(), IsEmpty());
}

TEST_F(SessionMonitorsTest, APasteIsNotTypedWhenTheSessionClosesWithin60Milliseconds) {
  logIn();
  inputEvents->take();
  send(client::Clipboard{.text = "늦은 붙여넣기", .paste = true});
  advance(30ms);
  closeSession();
  advance(100ms);
  EXPECT_THAT(inputEvents->take(), IsEmpty());
  EXPECT_THAT(pasteboard->writes(), ElementsAre(std::pair{std::string("늦은 붙여넣기"), false}))
      << "the text stays on the clipboard";
}

// --- the display ---

TEST_F(SessionMonitorsTest, TwoLoginsInARowHoldAndReleaseOneAssertionEach) {
  logIn();
  EXPECT_THAT(displaySleep->calls(), ElementsAre("activity ORVA remote session", "hold 1"));
  closeSession();
  session.reset();
  logIn();
  closeSession();
  EXPECT_THAT(displaySleep->calls(),
              ElementsAre("activity ORVA remote session", "hold 1", "release 1",
                          "activity ORVA remote session", "hold 2", "release 2"));
}

TEST_F(SessionMonitorsTest, ARefusedHoldIsNeverReleased) {
  displaySleep->refuse = true;
  logIn();
  closeSession();
  EXPECT_THAT(displaySleep->calls(), ElementsAre("activity ORVA remote session", "hold 0"));
}

// --- the end ---

TEST_F(SessionMonitorsTest, AfterTheTeardownNoMonitorLooksAgain) {
  pointer->moveTo(Point{500, 350});
  logIn();
  advance(2s);
  ASSERT_FALSE(pointerReader.expired());
  closeSession();
  EXPECT_TRUE(pointerReader.expired()) << "the pointer reader outlived its session";
  const int pointerReads = pointer->readCount();
  const int countReads = pasteboard->countReads();
  const auto sentBefore = connection->sentFrames().size();
  pasteboard->copy("닫힌 뒤");
  pointer->moveTo(Point{600, 350});
  advance(5s);
  EXPECT_EQ(pointer->readCount(), pointerReads);
  EXPECT_EQ(pasteboard->countReads(), countReads);
  EXPECT_EQ(connection->sentFrames().size(), sentBefore);
  EXPECT_THAT(displaySleep->calls(),
              ElementsAre("activity ORVA remote session", "hold 1", "release 1"));
}

TEST_F(SessionMonitorsTest, WithoutTheDesktopsPartsTheMonitorsStayOff) {
  HostSession::Environment bare;
  bare.clock = clock;
  test::PartsDesktop::in(bare).makeInjector = [this] {
    return std::make_shared<InputInjector>(inputEvents, clock);
  };
  pasteboard->copy("보이지 않는 글");
  logIn(bare);
  inputEvents->take();
  send(client::Clipboard{.text = "폰에서", .paste = true});
  advance(2s);
  EXPECT_THAT(sent(), IsEmpty());
  EXPECT_THAT(pasteboard->writes(), IsEmpty());
  EXPECT_THAT(inputEvents->take(), IsEmpty()) << "nothing pasted without a clipboard to set";
  EXPECT_THAT(displaySleep->calls(), IsEmpty());
  EXPECT_EQ(pointer->readCount(), 0);
}

}  // namespace
}  // namespace orva
