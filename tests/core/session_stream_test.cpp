// A logged-in session's screen stream on virtual time: when a wanted stream is started again and
// when not, what the phone hears when a start fails, the one quiet retry after the display woke,
// and the schedule that restarts capture after the pipeline lost it.
#include <gmock/gmock.h>

#include <mutex>

#include "core/host_session.h"
#include "core/parts_desktop.h"
#include "fake_connection.h"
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

constexpr const char* kPermissionNotice =
    "Mac에서 화면 기록 권한이 필요합니다. 메뉴 막대의 ORVA 아이콘에서 '화면 기록' 권한을 "
    "허용한 뒤 다시 연결해 주세요.";
constexpr const char* kNoDisplayNotice =
    "Mac 화면이 켜지지 않았어요. Mac 뚜껑이 닫혀 있으면 열고 다시 연결해 주세요.";
const std::string kStartFailed = "화면 스트림을 시작하지 못했습니다: ";
constexpr const char* kRestarting = "화면 스트림이 중단되어 다시 시작합니다…";
constexpr const char* kStillTrying =
    "Mac 화면을 아직 다시 가져오지 못했어요. 계속 시도하고 있어요. 오래 걸리면 다시 연결해 "
    "주세요.";
const std::string kRestartFailed = "화면 스트림을 다시 시작하지 못했습니다. 다시 연결해 주세요. (";

// The desktop behind the stream, as the test arranges it: one 1280×800 display (id 1), the
// screen and encoder opens it saw, and the failures it is told to give. Read from the session's
// and the pipeline's queues.
struct Desktop {
  int screenOpens() {
    std::lock_guard guard(lock);
    return opens;
  }
  int screensOpen() {
    std::lock_guard guard(lock);
    return live;
  }
  int displayLooks() {
    std::lock_guard guard(lock);
    return looks;
  }
  int lastEncoderFps() {
    std::lock_guard guard(lock);
    return encoderFps;
  }
  void failScreen(std::optional<std::string> description) {
    std::lock_guard guard(lock);
    screenFailure = std::move(description);
  }
  void sleepFor(int looks) {
    std::lock_guard guard(lock);
    asleepLooks = looks;
  }

  std::mutex lock;
  bool listed = true;          // the main display is listed
  bool captureAllowed = true;  // this program may capture the screen
  bool encoderFails = false;
  int asleepLooks = 0;  // looks that still find the main display asleep
  std::optional<std::string> screenFailure;
  int looks = 0;  // display lists read
  int opens = 0;
  int live = 0;
  int encoderFps = 0;
};

// A screen that never changes and tells the desktop when it is let go.
class CountedScreen final : public ScreenSource {
 public:
  explicit CountedScreen(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  ~CountedScreen() override {
    std::lock_guard guard(desktop_->lock);
    --desktop_->live;
  }
  Look capture() override { return Unchanged{}; }
  Look captureStill() override { return Failure{.lasting = false, .description = "still"}; }

 private:
  std::shared_ptr<Desktop> desktop_;
};

DisplayCatalog catalogOf(bool listed) {
  if (!listed) return DisplayCatalog::build({}, {}, 1);
  CaptureDisplay display;
  display.id = 1;
  display.widthPt = 1280;
  display.heightPt = 800;
  display.modePixels = std::pair{1280.0, 800.0};
  display.area = {0, 0, 1280, 800};
  return DisplayCatalog::build({display}, {{1, "모니터"}}, 1);
}

class SessionStreamTest : public testing::Test {
 protected:
  void TearDown() override {
    if (session) session->close();
    clock->advance(1s);
    clock->settle();
  }

  HostSession::Environment environment() {
    HostSession::Environment made;
    made.clock = clock;
    auto& parts = test::PartsDesktop::in(made);
    parts.displayProbes = DisplayWake::Probes{
        .load =
            [desktop = desktop] {
              std::lock_guard guard(desktop->lock);
              ++desktop->looks;
              return DisplayCatalog::LoadResult(catalogOf(desktop->listed));
            },
        .mainAsleep =
            [desktop = desktop] {
              std::lock_guard guard(desktop->lock);
              if (desktop->asleepLooks == 0) return false;
              --desktop->asleepLooks;
              return true;
            },
        .captureAllowed =
            [desktop = desktop] {
              std::lock_guard guard(desktop->lock);
              return desktop->captureAllowed;
            },
    };
    parts.makePipeline = [clock = clock, desktop = desktop] {
      StreamPipeline::Components components;
      components.clock = clock;
      components.openScreen = [desktop](const ScreenSource::Request&) -> ScreenSource::OpenResult {
        std::lock_guard guard(desktop->lock);
        ++desktop->opens;
        if (desktop->screenFailure) {
          return ScreenSource::Failure{.lasting = true, .description = *desktop->screenFailure};
        }
        ++desktop->live;
        return std::make_unique<CountedScreen>(desktop);
      };
      components.openEncoder = [desktop](const video::SessionSpec& spec) -> video::OpenResult {
        std::lock_guard guard(desktop->lock);
        if (desktop->encoderFails) return std::int32_t{-1};
        desktop->encoderFps = spec.fps;
        return std::make_unique<test::IdleEncoder>();
      };
      return StreamPipeline::make(std::move(components));
    };
    return made;
  }

  void logIn() {
    connection = std::make_shared<test::FakeConnection>(nullptr);
    connection->setKeyingMaterial(Bytes(32, 0xE1));
    session = HostSession::make(Uuid::random(), connection, "host-id", "작업실 컴퓨터", nullptr,
                                false, environment());
    session->setDelegate(delegate);
    delegate->verifier = [](const HelloMessage&, const std::optional<Bytes>&) {
      return LoginVerdict::password();
    };
    delegate->onSound = [this](const HostSessionRef&, PhoneSound sound) {
      std::lock_guard guard(lock);
      sounds.push_back(sound);
    };
    session->start();
    connection->report(net::ConnectionState::ready);
    settle();
    phoneSends(bytesOf(phone::encodeHello(test::phoneHello())));
    ASSERT_TRUE(session->isAuthenticated());
  }

  // Logged in with the stream running.
  void logInStreaming() {
    logIn();
    ASSERT_EQ(desktop->screenOpens(), 1);
    ASSERT_EQ(welcomes(), 1u);
  }

  void settle() { clock->settle(); }
  void advance(Duration elapsed) {
    clock->advance(elapsed);
    settle();
  }
  void phoneSends(Bytes frame) {
    connection->peerSends(std::move(frame));
    settle();
  }
  void send(const ClientMessage& message) {
    phoneSends(bytesOf(phone::encodeClientMessage(message)));
  }
  // Several messages arriving together, read one after another before anything they cause.
  void sendTogether(const std::vector<ClientMessage>& messages) {
    Bytes together;
    for (const auto& message : messages) {
      const Bytes one = bytesOf(phone::encodeClientMessage(message));
      together.insert(together.end(), one.begin(), one.end());
    }
    phoneSends(std::move(together));
  }
  // The phone shows its first picture: the notice gate opens.
  void pictureShown() { send(client::FrameAck{.frameID = 1}); }
  void captureLost(const std::string& text = "capture lost") {
    session->pipeline()->onError(text);
    settle();
  }

  std::vector<HostMessage> sent() const { return test::sentMessages(*connection); }
  template <class Message>
  std::vector<Message> sentOf() const {
    return test::messagesOf<Message>(sent());
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> texts;
    for (const auto& notice : sentOf<host::Notice>()) texts.push_back(notice.text);
    return texts;
  }
  std::size_t welcomes() const { return sentOf<host::Welcome>().size(); }
  std::vector<PhoneSound> soundReports() {
    std::lock_guard guard(lock);
    return sounds;
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  std::shared_ptr<Desktop> desktop = std::make_shared<Desktop>();
  std::shared_ptr<test::FakeConnection> connection;
  HostSessionRef session;
  std::shared_ptr<test::SessionDelegateStub> delegate =
      std::make_shared<test::SessionDelegateStub>();
  test::LogCapture logs;
  std::mutex lock;
  std::vector<PhoneSound> sounds;
};

// --- reconciliation ---

struct ConfigureCase {
  const char* name;
  ConfigureMessage configure;
  int starts;  // of the first configure; its repeat never starts one
  friend void PrintTo(const ConfigureCase& tc, std::ostream* out) { *out << tc.name; }
};

class Configure : public SessionStreamTest, public testing::WithParamInterface<ConfigureCase> {};

TEST_P(Configure, StartsAStreamOnlyWhenTheWantedOneDiffersFromTheRunningOne) {
  logInStreaming();
  send(GetParam().configure);
  EXPECT_EQ(desktop->screenOpens(), 1 + GetParam().starts);
  EXPECT_EQ(welcomes(), 1u + GetParam().starts);
  send(GetParam().configure);
  EXPECT_EQ(desktop->screenOpens(), 1 + GetParam().starts) << "the repeat starts nothing";
  EXPECT_EQ(welcomes(), 1u + GetParam().starts);
  EXPECT_EQ(desktop->screensOpen(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Configure,
    testing::Values(
        ConfigureCase{"TheHellosValues", {.quality = StreamQuality::balanced, .fps = 30}, 0},
        ConfigureCase{"AnotherQuality", {.quality = StreamQuality::low, .fps = 30}, 1},
        ConfigureCase{"AnotherRate", {.quality = StreamQuality::balanced, .fps = 120}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionStreamTest, TwoEqualConfiguresInARowRestartOnce) {
  logInStreaming();
  const ConfigureMessage faster{.quality = StreamQuality::balanced, .fps = 60, .displayID = 0};
  sendTogether({faster, faster});
  EXPECT_EQ(desktop->screenOpens(), 2);
  EXPECT_EQ(welcomes(), 2u);
  EXPECT_EQ(desktop->lastEncoderFps(), 60);
}

TEST_F(SessionStreamTest, OfTwoConfiguresInARowTheSecondEndsUpRunning) {
  logInStreaming();
  sendTogether({ConfigureMessage{.quality = StreamQuality::low, .fps = 60, .displayID = 0},
                ConfigureMessage{.quality = StreamQuality::high, .fps = 120, .displayID = 0}});
  EXPECT_GE(desktop->screenOpens(), 2);
  EXPECT_EQ(desktop->lastEncoderFps(), 120);
  const int opens = desktop->screenOpens();
  send(ConfigureMessage{.quality = StreamQuality::high, .fps = 120, .displayID = 0});
  EXPECT_EQ(desktop->screenOpens(), opens) << "the second one is what runs";
}

TEST_F(SessionStreamTest, AReconciliationAfterTheCloseOnlyStops) {
  logInStreaming();
  // The next start waits for the display to wake, so the requests behind it are still queued
  // when the session closes.
  desktop->sleepFor(1'000);
  send(ConfigureMessage{.quality = StreamQuality::low, .fps = 30, .displayID = 0});
  send(ConfigureMessage{.quality = StreamQuality::high, .fps = 30, .displayID = 0});
  send(ConfigureMessage{.quality = StreamQuality::balanced, .fps = 60, .displayID = 0});
  session->close();
  settle();
  const int looks = desktop->displayLooks();
  desktop->sleepFor(0);
  advance(DisplayWake::kPollInterval);
  EXPECT_EQ(desktop->displayLooks(), looks + 1)
      << "only the start under way looks once more; the queued ones look for no display";
  advance(10s);
  EXPECT_EQ(desktop->screenOpens(), 1) << "nothing started after the close";
  EXPECT_EQ(desktop->screensOpen(), 0) << "the running stream stopped";
  EXPECT_EQ(welcomes(), 1u);
  EXPECT_THAT(notices(), IsEmpty());
}

// --- failed starts ---

struct FailedStartCase {
  const char* name;
  std::function<void(Desktop&)> arrange;
  Duration untilItFails;
  std::string notice;
  bool soundGivenUp;
  friend void PrintTo(const FailedStartCase& tc, std::ostream* out) { *out << tc.name; }
};

class FailedFirstStart : public SessionStreamTest,
                         public testing::WithParamInterface<FailedStartCase> {};

TEST_P(FailedFirstStart, TellsThePhoneOnceAndTriesNoMore) {
  GetParam().arrange(*desktop);
  logIn();
  advance(GetParam().untilItFails);
  EXPECT_THAT(notices(), ElementsAre(GetParam().notice));
  if (GetParam().soundGivenUp) {
    EXPECT_THAT(sentOf<AudioInfo>(), ElementsAre(AudioInfo::stopped()));
    EXPECT_THAT(soundReports(), ElementsAre(PhoneSound::unavailable));
  } else {
    EXPECT_THAT(sentOf<AudioInfo>(), IsEmpty()) << "the sound is left as it was";
    EXPECT_THAT(soundReports(), IsEmpty());
  }
  const int opens = desktop->screenOpens();
  advance(60s);
  EXPECT_EQ(desktop->screenOpens(), opens) << "a session that never streamed does not retry";
  EXPECT_EQ(notices().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailedFirstStart,
    testing::Values(
        FailedStartCase{"WithoutPermission",
                        [](Desktop& d) {
                          d.captureAllowed = false;
                          d.screenFailure = "capture refused";
                        },
                        0ms, kPermissionNotice, true},
        FailedStartCase{"NoDisplay", [](Desktop& d) { d.listed = false; }, DisplayWake::kLimit,
                        kNoDisplayNotice, false},
        FailedStartCase{"ScreenWillNotOpen",
                        [](Desktop& d) { d.screenFailure = "display 7 is not on the screen"; }, 0ms,
                        kStartFailed + "display 7 is not on the screen", false},
        FailedStartCase{"EncoderWillNotOpen", [](Desktop& d) { d.encoderFails = true; }, 0ms,
                        kStartFailed + "the video encoder could not be made (-1)", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionStreamTest, AStartFailedAfterTheDisplayWokeIsRetriedOnceQuietlyOneSecondLater) {
  desktop->failScreen("the display is still dark");
  desktop->sleepFor(1);
  logIn();
  advance(DisplayWake::kPollInterval);
  ASSERT_EQ(desktop->screenOpens(), 1) << "started once the display woke";
  EXPECT_THAT(notices(), IsEmpty());

  desktop->sleepFor(1);
  advance(999ms);
  EXPECT_EQ(desktop->screenOpens(), 1);
  advance(1ms);
  advance(DisplayWake::kPollInterval);
  EXPECT_EQ(desktop->screenOpens(), 2) << "the retry, after the display woke again";
  EXPECT_THAT(notices(), ElementsAre(kStartFailed + "the display is still dark"))
      << "the second failure after a wake is told";

  advance(60s);
  EXPECT_EQ(desktop->screenOpens(), 2);
}

TEST_F(SessionStreamTest, EachSuccessfulStartAllowsOneWakeRetryAgain) {
  desktop->failScreen("the display is still dark");
  desktop->sleepFor(1);
  logIn();
  advance(DisplayWake::kPollInterval);
  desktop->failScreen(std::nullopt);
  advance(1s);
  ASSERT_EQ(desktop->screenOpens(), 2);
  ASSERT_EQ(welcomes(), 2u) << "the quiet retry streams";
  pictureShown();
  EXPECT_THAT(notices(), IsEmpty());

  // The display sleeps again before the next start, which fails.
  desktop->failScreen("the display is still dark");
  desktop->sleepFor(1);
  send(ConfigureMessage{.quality = StreamQuality::low, .fps = 30, .displayID = 0});
  advance(DisplayWake::kPollInterval);
  ASSERT_EQ(desktop->screenOpens(), 3);
  EXPECT_THAT(notices(), IsEmpty()) << "a quiet retry again";
  desktop->sleepFor(1);
  advance(1s);
  advance(DisplayWake::kPollInterval);
  ASSERT_EQ(desktop->screenOpens(), 4);
  EXPECT_THAT(notices(), ElementsAre(kRestarting))
      << "the second failure of a session that streamed goes to the capture restarts";
}

// --- capture restarts ---

struct RestartStep {
  int attempt;
  Duration delay;
  const char* pictureSeen;   // the notice while the phone has shown a picture
  const char* noPictureYet;  // and before it has
};

const std::string kRestartFailedLost = kRestartFailed + "capture lost)";

const std::vector<RestartStep> kSchedule = {
    {1, 1s, kRestarting, nullptr}, {2, 1s, kRestarting, nullptr},
    {3, 1s, kRestarting, nullptr}, {4, 2s, kStillTrying, kRestartFailedLost.c_str()},
    {5, 3s, nullptr, nullptr},     {6, 5s, nullptr, nullptr},
    {7, 10s, nullptr, nullptr},    {8, 10s, nullptr, nullptr},
    {9, 10s, nullptr, nullptr},
};

class CaptureRestarts : public SessionStreamTest, public testing::WithParamInterface<bool> {};

TEST_P(CaptureRestarts, FollowTheScheduleAndTellThePhoneUpToTheFourthTry) {
  const bool seen = GetParam();
  logInStreaming();
  if (seen) pictureShown();
  for (const auto& step : kSchedule) {
    SCOPED_TRACE("attempt " + std::to_string(step.attempt));
    const auto before = notices();
    const int opens = desktop->screenOpens();
    captureLost();
    auto expected = before;
    if (const char* notice = seen ? step.pictureSeen : step.noPictureYet) {
      expected.emplace_back(notice);
    }
    EXPECT_EQ(notices(), expected);
    advance(step.delay - 1ms);
    EXPECT_EQ(desktop->screenOpens(), opens) << "not before " << step.delay.count() << " ns";
    advance(1ms);
    EXPECT_EQ(desktop->screenOpens(), opens + 1) << "restarted";
  }
  EXPECT_TRUE(logs.contains(LogCategory::session, LogLevel::error,
                            "capture still not back after 4 tries: capture lost"));
}

INSTANTIATE_TEST_SUITE_P(Phone, CaptureRestarts, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "PictureSeen" : "NoPictureYet");
});

TEST_F(SessionStreamTest, ErrorsBeforeTheScheduledRestartCountAsOneAttempt) {
  logInStreaming();
  pictureShown();
  for (int error = 0; error < 4; ++error) session->pipeline()->onError("capture lost");
  settle();
  EXPECT_THAT(notices(), ElementsAre(kRestarting)) << "not the fourth attempt's notice";
  advance(1s);
  EXPECT_EQ(desktop->screenOpens(), 2);
  advance(30s);
  EXPECT_EQ(desktop->screenOpens(), 2) << "one restart for all of them";
}

TEST_F(SessionStreamTest, APictureAcknowledgedAfterARestartBeginsTheScheduleAgain) {
  logInStreaming();
  pictureShown();
  for (int attempt = 0; attempt < 3; ++attempt) {
    captureLost();
    advance(1s);
  }
  ASSERT_EQ(desktop->screenOpens(), 4);
  pictureShown();
  captureLost();
  EXPECT_EQ(notices().back(), kRestarting) << "a first attempt again";
  advance(1s);
  EXPECT_EQ(desktop->screenOpens(), 5);
}

TEST_F(SessionStreamTest, FailedRestartsOfAStreamedSessionKeepToTheScheduleWithoutAStartNotice) {
  logInStreaming();
  desktop->failScreen("the display left");
  captureLost();
  // Each failed restart is the next attempt: 1, 1, 1, 2, 3, 5, 10 and 10 s apart.
  const std::vector<Duration> gaps = {1s, 1s, 1s, 2s, 3s, 5s, 10s, 10s};
  for (std::size_t index = 0; index < gaps.size(); ++index) {
    SCOPED_TRACE("restart " + std::to_string(index + 1));
    advance(gaps[index] - 1ms);
    EXPECT_EQ(desktop->screenOpens(), 1 + static_cast<int>(index));
    advance(1ms);
    EXPECT_EQ(desktop->screenOpens(), 2 + static_cast<int>(index));
  }
  EXPECT_THAT(notices(), ElementsAre(kRestartFailed + "the display left)"))
      << "the fourth attempt's notice, and never the failed start's";
}

TEST_F(SessionStreamTest, ARestartWithoutPermissionTellsThePhoneSoAndGivesUp) {
  logInStreaming();
  {
    std::lock_guard guard(desktop->lock);
    desktop->captureAllowed = false;
    desktop->screenFailure = "capture refused";
  }
  captureLost();
  advance(1s);
  ASSERT_EQ(desktop->screenOpens(), 2);
  EXPECT_THAT(notices(), ElementsAre(kPermissionNotice));
  EXPECT_THAT(sentOf<AudioInfo>(), ElementsAre(AudioInfo::stopped()));
  EXPECT_THAT(soundReports(), ElementsAre(PhoneSound::unavailable));
  advance(60s);
  EXPECT_EQ(desktop->screenOpens(), 2) << "no further restart";
}

}  // namespace
}  // namespace orva
