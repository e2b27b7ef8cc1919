// A logged-in session's screen fit with the real screen fitter on simulated displays, in virtual
// time: what the phone hears of its fit and sees in its welcome, the fit turned off at the
// computer, ended by the fitter or in need of making again, notices about other sessions, and
// capture that follows the streamed display through fit changes.
#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fit_desktop.h"
#include "phone/client_message_encoder.h"
#include "session_delegate_stub.h"
#include "session_phone.h"
#include "support/log_capture.h"

namespace orva {

// "on 2128×982", "offByMac", as a failed expectation shows them.
[[maybe_unused]] static void PrintTo(const FitStatus& status, std::ostream* out) {
  static constexpr const char* kNames[] = {"unsupported", "off",    "working", "on",
                                           "notNeeded",   "failed", "offByMac"};
  const auto index = static_cast<std::size_t>(status.state);
  *out << (index < std::size(kNames) ? kNames[index] : "?");
  if (status.width != 0 || status.height != 0) *out << " " << status.width << "×" << status.height;
}

namespace screen_fit_session {
namespace {

using namespace std::chrono_literals;
using test::bytesOf;
using test::FitDesktop;
using testing::ElementsAre;
using testing::IsEmpty;
using State = FitStatus::State;

constexpr FitRequest kPhoneShape{.on = true, .width = 393, .height = 852};
constexpr FitRequest kFitOff{.on = false, .width = 0, .height = 0};
// What the fitter makes of the panel for that phone: its height kept, its width widened to the
// phone's shape.
constexpr ScreenFit::Size kFitted{2128, 982};

FitStatus status(State state, std::uint16_t width = 0, std::uint16_t height = 0) {
  return {.state = state, .width = width, .height = height};
}

// The panel as the phone sees it unfitted, and fitted: the virtual display under the panel's id
// and name, with the virtual display's own sizes and flags.
const DisplayInfo kPanelInfo{.id = FitDesktop::kPanel,
                             .name = FitDesktop::kPanelName,
                             .widthPt = 1512,
                             .heightPt = 982,
                             .widthPx = 3024,
                             .heightPx = 1964,
                             .isMain = true};
const DisplayInfo kFittedInfo{.id = FitDesktop::kPanel,
                              .name = FitDesktop::kPanelName,
                              .widthPt = 2128,
                              .heightPt = 982,
                              .widthPx = 2128,
                              .heightPx = 982,
                              .isMain = false};
constexpr CaptureDisplay::Area kPanelArea{0, 0, 1512, 982};
constexpr CaptureDisplay::Area kFittedArea{0, 0, 2128, 982};

class SessionScreenFit : public testing::Test {
 protected:
  void TearDown() override {
    if (session) session->close();
    clock->advance(1s);
    clock->settle();
  }

  void logIn(const HelloMessage& hello = test::phoneHello()) {
    logIn(hello, desktop.environment());
  }
  void logIn(const HelloMessage& hello, HostSession::Environment environment) {
    connection = std::make_shared<test::FakeConnection>(nullptr);
    connection->setKeyingMaterial(Bytes(32, 0xE1));
    session = HostSession::make(sessionID, connection, "host-id", "작업실 컴퓨터", nullptr, false,
                                std::move(environment));
    session->setDelegate(delegate);
    delegate->verifier = [](const HelloMessage&, const std::optional<Bytes>&) {
      return LoginVerdict::password();
    };
    session->start();
    connection->report(net::ConnectionState::ready);
    clock->settle();
    connection->peerSends(bytesOf(phone::encodeHello(hello)));
    clock->settle();
    ASSERT_TRUE(session->isAuthenticated());
  }

  void send(const ClientMessage& message) {
    connection->peerSends(bytesOf(phone::encodeClientMessage(message)));
    clock->settle();
  }
  void advance(Duration time) {
    clock->advance(time);
    clock->settle();
  }
  // Lets virtual time pass a tenth of a second at a time until `done` holds (at most a minute).
  bool passUntil(const std::function<bool()>& done) {
    for (int tenth = 0; tenth < 600; ++tenth) {
      if (done()) return true;
      advance(100ms);
    }
    return done();
  }
  // The phone asks for its shape and waits for the answer and the stream after it.
  void fitted() {
    const std::size_t before = welcomes().size();
    send(kPhoneShape);
    ASSERT_TRUE(passUntil([&] { return welcomes().size() > before; })) << "no stream after the fit";
    ASSERT_EQ(statuses().back(), status(State::on, kFitted.width, kFitted.height));
  }
  // To that moment, measured from the fitter's last change of the displays.
  void toFitChangePlus(Duration after) {
    const auto change = desktop.fitter->lastChange();
    ASSERT_TRUE(change.has_value()) << "the fitter changed nothing";
    ASSERT_LE(clock->uptime(), *change + after);
    advance(*change + after - clock->uptime());
  }
  void post(const char* name, std::any object, std::map<std::string, std::any> userInfo = {}) {
    bus->post(Notification{.name = name, .object = std::move(object), .userInfo = userInfo});
    clock->settle();
  }

  std::vector<HostMessage> sent() const { return test::sentMessages(*connection); }
  std::vector<FitStatus> statuses() const { return test::messagesOf<FitStatus>(sent()); }
  std::vector<host::Welcome> welcomes() const { return test::messagesOf<host::Welcome>(sent()); }
  std::vector<std::string> notices() const {
    std::vector<std::string> texts;
    for (const auto& notice : test::messagesOf<host::Notice>(sent())) texts.push_back(notice.text);
    return texts;
  }
  std::vector<host::Cursor> cursors() const { return test::messagesOf<host::Cursor>(sent()); }
  std::vector<std::string> sessionLines() const { return logs.messages(LogCategory::session); }
  long timesLogged(const std::string& line) const {
    const auto lines = sessionLines();
    return std::count(lines.begin(), lines.end(), line);
  }

  test::LogCapture logs;
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef mainQueue =
      SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive, clock);
  std::shared_ptr<NotificationBus> bus = NotificationBus::make(mainQueue);
  FitDesktop desktop{clock, mainQueue, bus};
  Uuid sessionID = Uuid::random();
  std::shared_ptr<test::FakeConnection> connection;
  HostSessionRef session;
  std::shared_ptr<test::SessionDelegateStub> delegate =
      std::make_shared<test::SessionDelegateStub>();
};

// --- the fit the phone asks for ---

TEST_F(SessionScreenFit, ThePhonesShapeIsMadeAndStreamedUnderThePanelsIDAndName) {
  logIn();
  ASSERT_THAT(statuses(), ElementsAre(status(State::off)));
  send(kPhoneShape);
  EXPECT_THAT(statuses(), ElementsAre(status(State::off), status(State::working)));
  ASSERT_TRUE(passUntil([&] { return welcomes().size() == 2; }));
  EXPECT_THAT(statuses(), ElementsAre(status(State::off), status(State::working),
                                      status(State::on, kFitted.width, kFitted.height)));
  const auto welcome = welcomes().back();
  EXPECT_EQ(welcome.streamedDisplayID, FitDesktop::kPanel);
  EXPECT_THAT(welcome.displays, ElementsAre(kFittedInfo));
  EXPECT_EQ(desktop.screensOpened().back(), kFittedArea) << "the virtual display is captured";
  EXPECT_EQ(timesLogged("screen fit 393×852: fitted 2128×982"), 1);
}

enum class FitAbsence { virtualDisplaysUnavailable, noFitter };

void PrintTo(FitAbsence absence, std::ostream* out) {
  *out << (absence == FitAbsence::noFitter ? "no fitter" : "virtual displays unavailable");
}

class WithoutScreenFit : public SessionScreenFit, public testing::WithParamInterface<FitAbsence> {};

TEST_P(WithoutScreenFit, TheFirstWelcomeAndEveryFitRequestHearUnsupported) {
  auto environment = desktop.environment();
  if (GetParam() == FitAbsence::noFitter) environment.screenFitter = nullptr;
  if (GetParam() == FitAbsence::virtualDisplaysUnavailable) desktop.services->setSpareOutputs(0);
  logIn(test::phoneHello(), std::move(environment));
  const auto messages = sent();
  const auto firstStatus = std::find_if(messages.begin(), messages.end(), [](const auto& message) {
    return std::holds_alternative<FitStatus>(message);
  });
  ASSERT_NE(firstStatus, messages.end());
  ASSERT_NE(firstStatus, messages.begin());
  EXPECT_TRUE(std::holds_alternative<host::Welcome>(*std::prev(firstStatus)))
      << "the first fit status follows the first welcome";

  send(kPhoneShape);
  advance(10s);
  send(kFitOff);
  EXPECT_THAT(statuses(), ElementsAre(status(State::unsupported), status(State::unsupported),
                                      status(State::unsupported)));
  EXPECT_EQ(welcomes().size(), 1u) << "the stream goes on as it was";
  EXPECT_THAT(desktop.virtualDisplays(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Desktops, WithoutScreenFit,
                         testing::Values(FitAbsence::virtualDisplaysUnavailable,
                                         FitAbsence::noFitter),
                         [](const auto& info) {
                           return info.param == FitAbsence::noFitter
                                      ? std::string("NoFitter")
                                      : std::string("VirtualDisplaysUnavailable");
                         });

// --- the outputs virtual displays take ---

using OutputChange = std::function<void(test::SimulatedDisplayServices&)>;

struct OutputsCase {
  const char* name;
  int outputs;
  OutputChange whileFitted;   // what happens to the outputs while the fit on output 1 stands
  OutputChange afterwards;    // and after it was put back
  std::uint32_t fitsAgainOn;  // the output the next fit takes; 0 when the phone hears unsupported
  friend void PrintTo(const OutputsCase& tc, std::ostream* out) { *out << tc.name; }
};

class SpareOutputsUnderAFit : public SessionScreenFit,
                              public testing::WithParamInterface<OutputsCase> {};

TEST_P(SpareOutputsUnderAFit, FitOffAlwaysPutsBackAndTheNextFitTakesAnOutputNoMonitorClaims) {
  desktop.services->setSpareOutputs(GetParam().outputs);
  logIn();
  fitted();
  const auto made = desktop.virtualDisplays();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(desktop.services->outputOf(made.front()), 1u);
  GetParam().whileFitted(*desktop.services);
  EXPECT_TRUE(desktop.fitter->fitPossible()) << "our own fit leaves fitting possible";

  send(kFitOff);
  ASSERT_TRUE(passUntil([&] { return welcomes().size() == 3; }));
  EXPECT_EQ(statuses().back(), status(State::off));
  EXPECT_THAT(welcomes().back().displays, ElementsAre(kPanelInfo)) << "the screen is put back";
  EXPECT_THAT(desktop.virtualDisplays(), IsEmpty());

  GetParam().afterwards(*desktop.services);
  advance(3s);  // past the rest after a put back
  send(kPhoneShape);
  if (GetParam().fitsAgainOn != 0) {
    ASSERT_TRUE(passUntil([&] { return welcomes().size() == 4; }));
    EXPECT_EQ(statuses().back(), status(State::on, kFitted.width, kFitted.height));
    ASSERT_EQ(desktop.virtualDisplays().size(), 1u);
    EXPECT_EQ(desktop.services->outputOf(desktop.virtualDisplays().front()),
              GetParam().fitsAgainOn);
  } else {
    advance(10s);
    EXPECT_EQ(statuses().back(), status(State::unsupported));
    EXPECT_EQ(welcomes().size(), 3u) << "the stream goes on as it was";
    EXPECT_THAT(desktop.virtualDisplays(), IsEmpty());
  }
}

const OutputChange kNothing = [](test::SimulatedDisplayServices&) {};
const OutputChange kProbe = [](test::SimulatedDisplayServices& services) { services.probe(); };

INSTANTIATE_TEST_SUITE_P(
    Outputs, SpareOutputsUnderAFit,
    testing::Values(
        OutputsCase{"TheLastOutputLeftAsItWas", 1, kNothing, kNothing, 1},
        OutputsCase{"TheLastOutputReportedConnectedWithoutAnEdid", 1, kProbe, kProbe, 1},
        OutputsCase{"TheLastOutputGivenAMonitorWithAnEdid", 1, kNothing,
                    [](test::SimulatedDisplayServices& services) { services.plugMonitor(1); }, 0},
        OutputsCase{"TheLastOutputTakenByAnotherProgram", 1, kNothing,
                    [](test::SimulatedDisplayServices& services) { services.takeOutput(1); }, 0},
        OutputsCase{"TheLastOutputTakenAndGivenBack", 1, kNothing,
                    [](test::SimulatedDisplayServices& services) {
                      services.takeOutput(1);
                      services.giveBackOutput(1);
                    },
                    1},
        OutputsCase{"TheOtherOutputTakenWhileFitted", 2,
                    [](test::SimulatedDisplayServices& services) { services.takeOutput(2); },
                    kProbe, 1},
        OutputsCase{"OursGivenAMonitorAndTheOtherStillSpare", 2, kProbe,
                    [](test::SimulatedDisplayServices& services) { services.plugMonitor(1); }, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionScreenFit, AFitTurnedOffAtTheComputerOnTheLastOutputIsPutBack) {
  desktop.services->setSpareOutputs(1);
  logIn();
  fitted();
  desktop.fitter->revokeAtMac();
  clock->settle();
  ASSERT_TRUE(passUntil([&] { return welcomes().size() == 3; }));
  EXPECT_EQ(statuses().back(), status(State::offByMac));
  EXPECT_THAT(welcomes().back().displays, ElementsAre(kPanelInfo));
  EXPECT_THAT(desktop.virtualDisplays(), IsEmpty());
}

TEST_F(SessionScreenFit, TheSameSizeAgainIsAppliedAnewWithoutChangingTheDisplays) {
  logIn();
  fitted();
  const auto transactions = desktop.services->completedTransactions().size();
  const auto made = desktop.virtualDisplays();
  send(kPhoneShape);
  ASSERT_TRUE(passUntil([&] { return welcomes().size() == 3; })) << "the stream starts again";
  EXPECT_THAT(statuses(),
              ElementsAre(status(State::off), status(State::working),
                          status(State::on, kFitted.width, kFitted.height), status(State::working),
                          status(State::on, kFitted.width, kFitted.height)));
  EXPECT_EQ(desktop.services->completedTransactions().size(), transactions);
  EXPECT_EQ(desktop.virtualDisplays(), made);
  EXPECT_THAT(welcomes().back().displays, ElementsAre(kFittedInfo));
}

TEST_F(SessionScreenFit, FitOffPutsThePanelBackAndStreamsIt) {
  logIn();
  fitted();
  send(kFitOff);
  ASSERT_TRUE(passUntil([&] { return welcomes().size() == 3; }));
  EXPECT_EQ(statuses().back(), status(State::off));
  EXPECT_EQ(statuses().size(), 4u);
  EXPECT_THAT(welcomes().back().displays, ElementsAre(kPanelInfo));
  EXPECT_EQ(desktop.screensOpened().back(), kPanelArea);
  EXPECT_THAT(desktop.virtualDisplays(), IsEmpty());
}

TEST_F(SessionScreenFit, FitOffWhileTheFitIsBeingMadeStopsItAndThePhoneHearsOffOnce) {
  logIn();
  send(kPhoneShape);
  advance(1s);
  ASSERT_EQ(statuses().back(), status(State::working));
  send(kFitOff);
  ASSERT_TRUE(passUntil([&] { return welcomes().size() == 2; }));
  advance(20s);
  EXPECT_THAT(statuses(),
              ElementsAre(status(State::off), status(State::working), status(State::off)));
  EXPECT_EQ(welcomes().size(), 2u);
  EXPECT_THAT(welcomes().back().displays, ElementsAre(kPanelInfo));
  EXPECT_THAT(desktop.virtualDisplays(), IsEmpty());
}

struct NotHeldCase {
  const char* name;
  FitRequest request;
  bool sleepsMeanwhile;  // the computer goes to sleep while the fit is being made
  State heard;
  friend void PrintTo(const NotHeldCase& tc, std::ostream* out) { *out << tc.name; }
};

class FitNotHeld : public SessionScreenFit, public testing::WithParamInterface<NotHeldCase> {};

TEST_P(FitNotHeld, ThePhoneHearsWhyAndTheStreamStartsAgainUnfitted) {
  logIn();
  send(GetParam().request);
  advance(1s);
  if (GetParam().sleepsMeanwhile) {
    desktop.power->send(PowerEvents::Kind::willSleep, clock->uptime());
  }
  ASSERT_TRUE(passUntil([&] { return welcomes().size() == 2; }));
  advance(20s);
  EXPECT_THAT(statuses(),
              ElementsAre(status(State::off), status(State::working), status(GetParam().heard)));
  EXPECT_EQ(timesLogged("screen fit did not hold: phone hears " +
                        std::to_string(static_cast<int>(GetParam().heard))),
            1);
  EXPECT_EQ(welcomes().size(), 2u) << "the fit is no longer wanted";
  EXPECT_EQ(welcomes().back().streamedDisplayID, FitDesktop::kPanel);
  EXPECT_THAT(desktop.virtualDisplays(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FitNotHeld,
    testing::Values(NotHeldCase{"AnUnusableShape",
                                FitRequest{.on = true, .width = 100, .height = 852}, false,
                                State::failed},
                    NotHeldCase{"TheComputerSleeps", kPhoneShape, true, State::offByMac}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionScreenFit, AFittedScreenThatCannotBeCapturedIsHandedBackAndThePanelStreamed) {
  desktop.refuseScreens(
      [](const ScreenSource::Request& request) { return request.area == kFittedArea; });
  logIn();
  send(kPhoneShape);
  ASSERT_TRUE(passUntil([&] { return welcomes().size() == 3; }));
  EXPECT_THAT(statuses(),
              ElementsAre(status(State::off), status(State::working),
                          status(State::on, kFitted.width, kFitted.height), status(State::failed)));
  EXPECT_THAT(notices(), IsEmpty()) << "the failed start itself is not told";
  EXPECT_THAT(welcomes().back().displays, ElementsAre(kPanelInfo));
  EXPECT_EQ(desktop.screensOpened().back(), kPanelArea);
  EXPECT_THAT(desktop.virtualDisplays(), IsEmpty());
}

struct LookCase {
  const char* name;
  int hiddenLoads;  // catalogs that do not list the virtual display yet
  int looks;
  // What the phone is shown in each welcome after the fit, and what is captured for it.
  std::vector<DisplayInfo> shown;
  std::vector<CaptureDisplay::Area> captured;
  friend void PrintTo(const LookCase& tc, std::ostream* out) { *out << tc.name; }
};

class FittedScreenNotListedYet : public SessionScreenFit,
                                 public testing::WithParamInterface<LookCase> {};

TEST_P(FittedScreenNotListedYet, IsLookedForUpToThreeTimesAFewTenthsApart) {
  logIn();
  desktop.hideVirtualDisplays(GetParam().hiddenLoads);
  send(kPhoneShape);
  ASSERT_TRUE(passUntil([&] { return statuses().size() == 3; }));
  ASSERT_EQ(statuses().back(), status(State::on, kFitted.width, kFitted.height));
  toFitChangePlus(GetParam().looks * 300ms - 1ms);
  EXPECT_EQ(welcomes().size(), 1u);
  advance(1ms);
  std::vector<DisplayInfo> shown;
  for (const auto& welcome : welcomes()) {
    ASSERT_EQ(welcome.displays.size(), 1u);
    shown.push_back(welcome.displays.front());
  }
  shown.erase(shown.begin());
  EXPECT_EQ(shown, GetParam().shown);
  const auto opened = desktop.screensOpened();
  EXPECT_EQ(std::vector(opened.begin() + 1, opened.end()), GetParam().captured);

  std::vector<std::string> looks;
  for (const auto& line : sessionLines()) {
    if (line.starts_with("a fitted screen is not listed yet")) looks.push_back(line);
  }
  std::vector<std::string> expected;
  for (int look = 1; look <= GetParam().looks; ++look) {
    expected.push_back("a fitted screen is not listed yet: looking again (" + std::to_string(look) +
                       ")");
  }
  EXPECT_EQ(looks, expected);
}

// Never listed in time, the panel itself is streamed under its id; the notice of the fit change,
// which came before the fit's answer, then finds the capture stale and streams the fitted screen.
INSTANTIATE_TEST_SUITE_P(
    Listings, FittedScreenNotListedYet,
    testing::Values(LookCase{"ListedOnTheSecondLook", 2, 2, {kFittedInfo}, {kFittedArea}},
                    LookCase{"NotListedWithinThreeLooks",
                             4,
                             3,
                             {kPanelInfo, kFittedInfo},
                             {kPanelArea, kFittedArea}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the fit ended outside the session ---

struct EndedCase {
  const char* name;
  const char* notice;
  std::map<std::string, std::any> userInfo;
  State heard;
  friend void PrintTo(const EndedCase& tc, std::ostream* out) { *out << tc.name; }
};

class FitEndedOutside : public SessionScreenFit, public testing::WithParamInterface<EndedCase> {};

TEST_P(FitEndedOutside, ThePhoneHearsTheStateAndStreamsThePanelAgain) {
  logIn();
  fitted();
  post(GetParam().notice, sessionID, GetParam().userInfo);
  ASSERT_TRUE(passUntil([&] { return welcomes().size() == 3; }));
  EXPECT_EQ(statuses().back(), status(GetParam().heard));
  EXPECT_EQ(statuses().size(), 4u);
  EXPECT_EQ(timesLogged("screen fit turned off outside this session: phone hears " +
                        std::to_string(static_cast<int>(GetParam().heard))),
            1);
  EXPECT_THAT(welcomes().back().displays, ElementsAre(kPanelInfo));
  EXPECT_THAT(desktop.virtualDisplays(), IsEmpty()) << "the session handed its fit back";
}

INSTANTIATE_TEST_SUITE_P(
    Notices, FitEndedOutside,
    testing::Values(
        EndedCase{"TakenBackAtTheComputer", ScreenFitter::kRevokedAtMac, {}, State::offByMac},
        EndedCase{
            "EndedAsFailed", ScreenFitter::kEnded, {{"state", std::uint8_t{5}}}, State::failed},
        EndedCase{"EndedWithANumberThatIsNoState",
                  ScreenFitter::kEnded,
                  {{"state", std::uint8_t{9}}},
                  State::offByMac},
        EndedCase{"EndedWithoutAState", ScreenFitter::kEnded, {}, State::offByMac},
        EndedCase{
            "EndedWithAStateThatIsNoByte", ScreenFitter::kEnded, {{"state", 5}}, State::offByMac}),
    [](const auto& info) { return std::string(info.param.name); });

struct ElsewhereCase {
  const char* name;
  const char* notice;
  bool otherSession;  // else the object is the session's id as text
  friend void PrintTo(const ElsewhereCase& tc, std::ostream* out) { *out << tc.name; }
};

class NoticeAboutAnotherFit : public SessionScreenFit,
                              public testing::WithParamInterface<ElsewhereCase> {};

TEST_P(NoticeAboutAnotherFit, IsIgnored) {
  logIn();
  fitted();
  const std::any object =
      GetParam().otherSession ? std::any(Uuid::random()) : std::any(sessionID.text());
  post(GetParam().notice, object, {{"state", std::uint8_t{5}}});
  advance(20s);
  EXPECT_EQ(statuses().size(), 3u);
  EXPECT_EQ(welcomes().size(), 2u);
  EXPECT_FALSE(desktop.virtualDisplays().empty()) << "the fit stands";
}

INSTANTIATE_TEST_SUITE_P(
    Notices, NoticeAboutAnotherFit,
    testing::Values(ElsewhereCase{"RevokedAtMac", ScreenFitter::kRevokedAtMac, true},
                    ElsewhereCase{"Ended", ScreenFitter::kEnded, true},
                    ElsewhereCase{"RefitNeeded", ScreenFitter::kRefitNeeded, true},
                    ElsewhereCase{"EndedForATextNotAnID", ScreenFitter::kEnded, false}),
    [](const auto& info) { return std::string(info.param.name); });

// When the refit notice comes.
enum class RefitMoment { whileStreaming, whileTheFitIsBeingMade, whileTheFittedStartWaits };

std::string nameOf(RefitMoment moment) {
  switch (moment) {
    case RefitMoment::whileStreaming: return "WhileStreaming";
    case RefitMoment::whileTheFitIsBeingMade: return "WhileTheFitIsBeingMade";
    case RefitMoment::whileTheFittedStartWaits: return "WhileTheFittedStartWaits";
  }
  return "?";
}
void PrintTo(RefitMoment moment, std::ostream* out) { *out << nameOf(moment); }

class Refit : public SessionScreenFit, public testing::WithParamInterface<RefitMoment> {};

TEST_P(Refit, MakesTheFitAgainAndOnlyTheStartUnderTheNewEpochCounts) {
  logIn();
  switch (GetParam()) {
    case RefitMoment::whileStreaming: fitted(); break;
    case RefitMoment::whileTheFitIsBeingMade:
      send(kPhoneShape);
      advance(1s);
      break;
    case RefitMoment::whileTheFittedStartWaits:
      desktop.sleepFor(5);
      send(kPhoneShape);
      ASSERT_TRUE(passUntil([&] { return statuses().size() == 3; }));
      ASSERT_EQ(welcomes().size(), 1u) << "the fitted stream waits for its display";
      break;
  }
  post(ScreenFitter::kRefitNeeded, sessionID);
  ASSERT_TRUE(passUntil([&] { return statuses().size() == 5; }));
  advance(20s);
  EXPECT_THAT(statuses(),
              ElementsAre(status(State::off), status(State::working),
                          status(State::on, kFitted.width, kFitted.height), status(State::working),
                          status(State::on, kFitted.width, kFitted.height)));
  // A fit made under the old epoch is not announced; a start under it is, but starts again.
  const std::size_t expected = GetParam() == RefitMoment::whileTheFitIsBeingMade ? 2 : 3;
  EXPECT_EQ(welcomes().size(), expected);
  EXPECT_THAT(welcomes().back().displays, ElementsAre(kFittedInfo));
  EXPECT_EQ(timesLogged("monitors changed under the fit: fitting again"), 1);
}

INSTANTIATE_TEST_SUITE_P(Moments, Refit,
                         testing::Values(RefitMoment::whileStreaming,
                                         RefitMoment::whileTheFitIsBeingMade,
                                         RefitMoment::whileTheFittedStartWaits),
                         [](const auto& info) { return nameOf(info.param); });

TEST_F(SessionScreenFit, ASessionThatEndsWhileFittedLeavesTheFitToBePutBackLater) {
  logIn();
  fitted();
  session->close();
  clock->settle();
  advance(9s);
  EXPECT_FALSE(desktop.virtualDisplays().empty()) << "kept for a phone that comes back";
  advance(2s);
  EXPECT_THAT(desktop.virtualDisplays(), IsEmpty());
}

// --- capture and the displays ---

struct FitNoticeCase {
  const char* name;
  bool fitter;
  int spareOutputs;
  bool followed;  // the notice starts the failed stream again
  friend void PrintTo(const FitNoticeCase& tc, std::ostream* out) { *out << tc.name; }
};

class FitChangeNotice : public SessionScreenFit,
                        public testing::WithParamInterface<FitNoticeCase> {};

// An output may come free after the session began, so the notices are heard wherever a fitter is.
TEST_P(FitChangeNotice, StartsAFailedStreamAgainWhereThereIsAFitter) {
  auto environment = desktop.environment();
  if (!GetParam().fitter) environment.screenFitter = nullptr;
  desktop.services->setSpareOutputs(GetParam().spareOutputs);
  desktop.refuseScreens([](const ScreenSource::Request&) { return true; });
  logIn(test::phoneHello(), std::move(environment));
  ASSERT_EQ(desktop.screensOpened().size(), 1u);
  ASSERT_EQ(notices().size(), 1u) << "the failed start";
  desktop.refuseScreens(nullptr);
  post(ScreenFitter::kChanged, std::any());
  EXPECT_EQ(desktop.screensOpened().size(), GetParam().followed ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Desktops, FitChangeNotice,
                         testing::Values(FitNoticeCase{"FitPossible", true, 4, true},
                                         FitNoticeCase{"NoOutputFreeAtTheStart", true, 0, true},
                                         FitNoticeCase{"NoFitter", false, 4, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionScreenFit, TheCapturedDisplayMovingTakesInputAlongAndTellsThePointerAgain) {
  desktop.pointAt({200, 100});
  logIn();
  advance(100ms);
  const std::size_t before = cursors().size();
  ASSERT_GE(before, 1u);
  desktop.moveDisplay(FitDesktop::kPanel, 100, 50);
  advance(600ms);
  EXPECT_EQ(timesLogged("captured display moved to 100,50 1512×982: input follows"), 1);
  EXPECT_EQ(welcomes().size(), 1u) << "capture goes on";
  ASSERT_EQ(cursors().size(), before + 1) << "the pointer is told again";
  EXPECT_FLOAT_EQ(cursors().back().x, 100.0f / 1512);
  EXPECT_FLOAT_EQ(cursors().back().y, 50.0f / 982);
}

TEST_F(SessionScreenFit, AResizeSoonAfterAFitChangeIsLookedAtOnceWhenTheDisplaysShouldHaveSettled) {
  logIn();
  fitted();
  send(kFitOff);
  ASSERT_TRUE(passUntil([&] { return welcomes().size() == 3; }));
  // Seen by the session a little more than 1 s after the fit change, once the change is quiet.
  toFitChangePlus(600ms);
  desktop.setMode(FitDesktop::kPanel, FitDesktop::kSmallerPanelMode);
  toFitChangePlus(2s);
  desktop.setMode(FitDesktop::kPanel, FitDesktop::kSmallestPanelMode);
  toFitChangePlus(4200ms - 1ms);
  EXPECT_EQ(welcomes().size(), 3u) << "nothing before the displays should have settled";
  advance(1ms);
  EXPECT_EQ(welcomes().size(), 4u);
  EXPECT_EQ(desktop.screensOpened().back(), (CaptureDisplay::Area{0, 0, 1024, 640}));
  advance(20s);
  EXPECT_EQ(welcomes().size(), 4u) << "one look for both changes";
  EXPECT_EQ(timesLogged("captured display changed (0,0 1024×640): starting capture again"), 1);
}

TEST_F(SessionScreenFit, AStreamedDisplayGoneWithNoRecentFitChangeIsLeftAtOnce) {
  desktop.addSideMonitor();
  auto hello = test::phoneHello();
  hello.displayID = FitDesktop::kSide;
  logIn(hello);
  ASSERT_EQ(welcomes().back().streamedDisplayID, FitDesktop::kSide);
  desktop.services->removeMonitor(FitDesktop::kSide);
  advance(500ms);
  EXPECT_EQ(timesLogged("captured display changed (gone): starting capture again"), 1);
  ASSERT_EQ(welcomes().size(), 2u);
  EXPECT_EQ(welcomes().back().streamedDisplayID, FitDesktop::kPanel);
}

struct QuietCase {
  const char* name;
  Duration sinceFitChange;
  std::vector<std::string> notices;
  friend void PrintTo(const QuietCase& tc, std::ostream* out) { *out << tc.name; }
};

class CaptureRestartAfterAFit : public SessionScreenFit,
                                public testing::WithParamInterface<QuietCase> {};

TEST_P(CaptureRestartAfterAFit, TellsThePhoneOnlyOnceTheDisplaysShouldHaveSettled) {
  logIn();
  fitted();
  send(client::FrameAck{.frameID = 1});
  toFitChangePlus(GetParam().sinceFitChange);
  const int opens = static_cast<int>(desktop.screensOpened().size());
  session->pipeline()->onError("capture lost");
  clock->settle();
  EXPECT_EQ(notices(), GetParam().notices);
  advance(1s);
  EXPECT_EQ(static_cast<int>(desktop.screensOpened().size()), opens + 1)
      << "restarted all the same";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CaptureRestartAfterAFit,
    testing::Values(QuietCase{"WithinFourSeconds", 3900ms, {}},
                    QuietCase{"AfterFourSeconds", 4s, {"화면 스트림이 중단되어 다시 시작합니다…"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace screen_fit_session
}  // namespace orva
