// The whole host as a user runs it: the orva-host program with a home of its own, a private keyring
// holding its access password and a private X server. The test phone pairs with that password, logs
// in with the key it was given, watches the screen and moves the pointer; a termination signal then
// ends the host by that signal, promptly.
#include <gmock/gmock.h>

#include <signal.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "environment/keyring_control.h"
#include "environment/private_session_bus.h"
#include "environment/private_x_server.h"
#include "environment/process_control.h"
#include "environment/test_sound_desk.h"
#include "environment/x_clipboard_owner.h"
#include "environment/x_input_recorder.h"
#include "environment/xdotool.h"
#include "environment/xrandr_tool.h"
#include "phone/password_key_cache.h"
#include "phone/test_phone.h"
#include "platform/audio/host_sink.h"
#include "platform/net/loopback.h"
#include "platform/x11/cursor_reader.h"
#include "platform/x11/display_id.h"
#include "platform/x11/randr_state.h"
#include "platform/x11/x_connection.h"
#include "private_xorg_server.h"
#include "protocol/host_password_store.h"
#include "protocol/keychain_store.h"
#include "protocol/paired_device_store.h"
#include "protocol/qba_security.h"
#include "support/temp_dir.h"
#include "test_video_decoder.h"

// Last: Xlib defines macros (None, Status) that would rename what the headers above declare.
#include <X11/Xlib.h>

#include "environment/x_test_client.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using phone::Credentials;
using phone::TestPhone;

[[maybe_unused]] testing::Environment* const kKeyring =
    testing::AddGlobalTestEnvironment(new test::PrivateKeyringEnvironment());

constexpr const char* kPassword = "HOST-2345";

class HostProcess : public testing::Test {
 protected:
  void SetUp() override {
    displayName = startDisplay();
    ASSERT_FALSE(displayName.empty()) << "the X server did not start";
    // Each host starts with no phone paired, so the password pairs.
    test::KeyringControl::removeItems(std::string(KeychainStore::kService),
                                      std::string(PairedDeviceStore::kAccount));
    ASSERT_TRUE(HostPasswordStore::save(kPassword));
    port = test::unusedLoopbackPort();
    startHost();
  }

  // Xvfb, unless a test needs another server; its name.
  virtual std::string startDisplay() {
    display = std::make_unique<x11::test::PrivateXServer>(1280, 720);
    return display->displayName();
  }

  void startHost() {
    auto environment = test::hostEnvironment(home.path(), displayName);
    // With the test's sound server the host finds it where this process's environment says.
    if (withSound) environment.erase("PULSE_SERVER");
    host = test::startProcess({ORVA_HOST_PROGRAM, "-listenPort", std::to_string(port)}, environment,
                              -1, home / "host.out");
    ASSERT_GT(host, 0);
  }

  void TearDown() override {
    if (host > 0) test::stopProcess(host);
  }

  // The host listens once it has read its keychain and bound its port.
  std::unique_ptr<TestPhone> connect(const Credentials& credentials) {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < giveUp) {
      auto phone = std::make_unique<TestPhone>();
      if (phone->connect(port, credentials).ok()) return phone;
      std::this_thread::sleep_for(100ms);
    }
    return nullptr;
  }

  Credentials pairByPassword() {
    auto pairing = connect(Credentials::passwordKey(phone::cachedPasswordKey(kPassword)));
    if (!pairing) return {};
    EXPECT_TRUE(pairing->sendHello({.deviceName = "끝까지 폰"}));
    EXPECT_TRUE(pairing->waitFor<host::Paired>().has_value());
    return pairing->grantedKey().value_or(Credentials{});
  }

  // Whether the desktop's pointer comes to that pixel within a second.
  bool pointerReaches(int x, int y) {
    auto opened = x11::CursorReader::open(displayName);
    auto* reader = std::get_if<std::unique_ptr<x11::CursorReader>>(&opened);
    if (!reader) return false;
    for (int look = 0; look < 50; ++look) {
      auto where = (*reader)->pointer();
      const auto* point = std::get_if<std::optional<x11::ScreenPoint>>(&where);
      if (point && *point && std::abs((*point)->x - x) <= 1 && std::abs((*point)->y - y) <= 1) {
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // A logged-in phone that acknowledges what it is shown, once the stream runs.
  std::unique_ptr<TestPhone> watchingPhone() {
    auto phone = connect(pairByPassword());
    if (!phone) return nullptr;
    phone->acknowledgeFrames(true);
    EXPECT_TRUE(
        phone->sendHello({.deviceName = "끝까지 폰", .fps = 30, .codec = VideoCodec::h264}));
    EXPECT_TRUE(phone->waitFor<StreamInfoMessage>().has_value());
    return phone;
  }

  // xclip, the way another program on the desktop copies and pastes.
  int xclip(std::vector<std::string> arguments, int input, const std::filesystem::path& output) {
    arguments.insert(arguments.begin(), {"xclip", "-selection", "clipboard"});
    const pid_t process = test::startProcess(arguments, {{"DISPLAY", displayName}}, input, output);
    return process > 0 ? test::waitForExit(process) : -1;
  }

  void copyOnTheDesktop(const std::string& text) {
    const auto file = home / "copied.txt";
    std::ofstream(file) << text;
    const int input = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(input, 0);
    EXPECT_EQ(xclip({"-i"}, input, home / "xclip-in.out"), 0);
    ::close(input);
  }

  std::string pasteOnTheDesktop() {
    const auto file = home / "pasted.txt";
    if (xclip({"-o"}, -1, file) != 0) return {};
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The exit status, or 128 + the signal; none when the host is still running after `patience`.
  std::optional<int> exitWithin(std::chrono::milliseconds patience) {
    const auto status = test::exitWithin(host, patience);
    if (status) host = -1;
    return status;
  }

  // The host plays with the test's own sound server (PULSE_SERVER, set by the sound desk).
  bool withSound = false;
  test::TempDir home;
  std::unique_ptr<x11::test::PrivateXServer> display;
  std::string displayName;
  std::uint16_t port = 0;
  pid_t host = -1;
};

TEST_F(HostProcess, APhonePairsLogsInWatchesTheScreenAndTheHostEndsBySigterm) {
  const Credentials granted = pairByPassword();
  auto phone = connect(granted);
  ASSERT_NE(phone, nullptr);
  phone->acknowledgeFrames(true);
  ASSERT_TRUE(phone->sendHello({.deviceName = "끝까지 폰", .fps = 30, .codec = VideoCodec::h264}));

  const auto welcome = phone->waitFor<host::Welcome>();
  ASSERT_TRUE(welcome.has_value());
  const auto info = phone->waitFor<StreamInfoMessage>();
  ASSERT_TRUE(info.has_value());
  const auto frame = phone->waitFor<host::VideoFrameMessage>();
  ASSERT_TRUE(frame.has_value());
  test::TestVideoDecoder decoder(info->codec);
  EXPECT_EQ(decoder.decode(frame->parameterSets, frame->payload), 0);
  decoder.flush();
  EXPECT_FALSE(decoder.pictures().empty());

  ASSERT_TRUE(phone->send(client::MouseMove{0.25f, 0.5f}));
  ASSERT_TRUE(phone->send(client::Ping{9}));
  EXPECT_TRUE(phone->waitFor<host::Pong>().has_value());
  const auto& main = welcome->displays.front();
  EXPECT_TRUE(pointerReaches(main.widthPx / 4, main.heightPx / 2)) << "the phone moves the pointer";
  // Xvfb has no output to spare for a virtual display.
  ASSERT_TRUE(phone->send(FitRequest{.on = true, .width = 393, .height = 852}));
  for (int status = 0; status < 2; ++status) {
    const auto fit = phone->waitFor<FitStatus>();
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->state, FitStatus::State::unsupported) << "after the welcome, then asked";
  }

  ASSERT_EQ(kill(host, SIGTERM), 0);
  const auto ended = exitWithin(2500ms);
  ASSERT_TRUE(ended.has_value()) << "still running after SIGTERM";
  EXPECT_EQ(*ended, 128 + SIGTERM) << "ends by the signal it was sent";
}

TEST_F(HostProcess, TheClipboardGoesBothWaysAndThePointerIsReported) {
  auto phone = watchingPhone();
  ASSERT_NE(phone, nullptr);
  EXPECT_TRUE(phone->waitFor<host::Cursor>().has_value()) << "where the pointer is, once streaming";

  copyOnTheDesktop("데스크톱에서 복사");
  const auto copied = phone->waitFor<host::Clipboard>();
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(copied->text, "데스크톱에서 복사");

  ASSERT_TRUE(phone->send(client::Clipboard{"폰에서 복사", false}));
  std::string pasted;
  for (int look = 0; look < 50 && pasted != "폰에서 복사"; ++look) {
    std::this_thread::sleep_for(100ms);
    pasted = pasteOnTheDesktop();
  }
  EXPECT_EQ(pasted, "폰에서 복사");
}

TEST_F(HostProcess, ConcealedCopiesStayOnTheDesktopAndAPhonesPasteFollowsItsText) {
  // A password manager's copy, there before the phone logs in: the host looks at it then.
  x11::test::XClipboardOwner passwordManager(displayName, "비밀번호 1234",
                                             {"x-kde-passwordManagerHint"});
  ASSERT_TRUE(passwordManager.ready());
  x11::test::XInputRecorder application(displayName);
  ASSERT_TRUE(application.ready());
  auto phone = watchingPhone();
  ASSERT_NE(phone, nullptr);
  ASSERT_TRUE(passwordManager.waitForRequest("TARGETS")) << "the host never looked";

  copyOnTheDesktop("보여도 되는 글");
  const auto copied = phone->waitFor<host::Clipboard>();
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(copied->text, "보여도 되는 글") << "the concealed copy went to the phone";

  using Event = x11::test::XInputRecorder::Event;
  const auto isPaste = [](const Event& event) {
    return event.kind == Event::Kind::keyPress && event.keysym == 'v';
  };
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(phone->send(client::Clipboard{"붙여 넣을 글", true}));
  const auto events = application.waitFor(
      [&](const std::vector<Event>& events) { return std::ranges::any_of(events, isPaste); });
  const auto pasteAt = std::chrono::steady_clock::now();
  const auto paste = std::ranges::find_if(events, isPaste);
  ASSERT_NE(paste, events.end()) << "no paste was typed";
  EXPECT_TRUE(paste->state & x11::test::XInputRecorder::kControlMask) << "command-V is Control+V";
  EXPECT_GE(pasteAt - asked, 60ms) << "the paste comes 60 ms after the text";
  EXPECT_EQ(pasteOnTheDesktop(), "붙여 넣을 글");
}

// The host on the test sound server, which has "speakers" as its output and a tone playing.
class HostProcessWithSound : public HostProcess {
 protected:
  void SetUp() override {
    if (auto skip = desk.arrange("orva host process tests", home.path())) GTEST_SKIP() << *skip;
    tone = desk.playTone();
    withSound = true;
    HostProcess::SetUp();
  }

  void TearDown() override {
    HostProcess::TearDown();
    desk.restore();
  }

  // A phone that logs in and listens, once the speakers are silent for it.
  void listen() {
    phone = connect(pairByPassword());
    ASSERT_NE(phone, nullptr);
    phone->acknowledgeFrames(true);
    ASSERT_TRUE(phone->sendHello(
        {.deviceName = "끝까지 폰", .fps = 30, .codec = VideoCodec::h264, .wantsAudio = true}));
    ASSERT_TRUE(phone->waitFor<AudioFrame>(test::kSoundPatience).has_value())
        << "the tone never reached the phone";
    ASSERT_TRUE(test::waitUntil([&] { return desk.defaultSink() == audio::HostSink::kName; }))
        << "the speakers were not silenced: the output is " << desk.defaultSink();
  }

  test::SoundDesk desk;
  std::uint32_t tone = audio::kNoIndex;
  std::unique_ptr<TestPhone> phone;
};

TEST_F(HostProcessWithSound, SigtermWhileThePhoneListensPutsTheSpeakersBack) {
  ASSERT_NO_FATAL_FAILURE(listen());

  ASSERT_EQ(kill(host, SIGTERM), 0);
  const auto ended = exitWithin(2500ms);
  ASSERT_TRUE(ended.has_value()) << "still running after SIGTERM";
  EXPECT_EQ(*ended, 128 + SIGTERM);
  EXPECT_EQ(desk.defaultSink(), "speakers") << "the output is back when the host is gone";
  EXPECT_EQ(desk.sinkOfStream(tone), "speakers") << "and so is what was playing";
}

// A stuck event loop does not hold the shutdown up: the test takes the clipboard and then grabs
// the X server, so the host's next look at the clipboard (every second, on its event loop) waits
// for an answer the server cannot give until the grab ends. A SIGTERM still puts the speakers
// back and ends the host by the signal in time.
TEST_F(HostProcessWithSound, SigtermWithTheEventLoopStuckStillPutsTheSpeakersBackInTime) {
  ASSERT_NO_FATAL_FAILURE(listen());
  Display* grabber = XOpenDisplay(displayName.c_str());
  ASSERT_NE(grabber, nullptr);
  const Window owner =
      XCreateSimpleWindow(grabber, DefaultRootWindow(grabber), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(grabber, XInternAtom(grabber, "CLIPBOARD", False), owner, CurrentTime);
  XSync(grabber, False);
  XGrabServer(grabber);
  XSync(grabber, False);
  // Past the host's next look at the clipboard, which now waits.
  std::this_thread::sleep_for(1500ms);

  ASSERT_EQ(kill(host, SIGTERM), 0);
  const auto ended = exitWithin(2500ms);
  XUngrabServer(grabber);
  XCloseDisplay(grabber);
  ASSERT_TRUE(ended.has_value()) << "still running after SIGTERM";
  EXPECT_EQ(*ended, 128 + SIGTERM);
  EXPECT_EQ(desk.defaultSink(), "speakers") << "the output is back when the host is gone";
  EXPECT_EQ(desk.sinkOfStream(tone), "speakers") << "and so is what was playing";
}

// The panel's quit button (no tray here, so the panel is a window at start) takes the same steps
// as a termination signal, and then the host ends normally.
TEST_F(HostProcessWithSound, TheQuitButtonPutsTheSpeakersBackAndEndsWithStatusZero) {
  ASSERT_NO_FATAL_FAILURE(listen());
  x11::test::Xdotool xdotool(displayName);
  std::optional<x11::ScreenRect> panel;
  ASSERT_TRUE(test::waitUntil([&] {
    const auto windows = xdotool.windowsTitled("^ORVA for Mac$");
    if (!windows.empty()) panel = xdotool.geometry(windows.front());
    return panel.has_value();
  })) << "no panel window";
  // The quit button sits at the footer's trailing end, the panel's lower right corner.
  ASSERT_TRUE(xdotool.click({panel->x + panel->width - 43, panel->y + panel->height - 25}));

  const auto ended = exitWithin(5s);
  ASSERT_TRUE(ended.has_value()) << "still running after quit";
  EXPECT_EQ(*ended, 0);
  EXPECT_EQ(desk.defaultSink(), "speakers") << "the output is back when the host is gone";
  EXPECT_EQ(desk.sinkOfStream(tone), "speakers") << "and so is what was playing";
}

// The host on an Xorg with the dummy driver: DUMMY0 shows 1920×1080 and spare outputs take the
// virtual displays screen fit makes.
class HostProcessOnXorg : public HostProcess {
 protected:
  static constexpr FitRequest kPhoneShape{.on = true, .width = 393, .height = 852};
  static constexpr FitRequest kFitOff{.on = false, .width = 0, .height = 0};
  // What fills DUMMY0 at 1920×1080 in the phone's shape.
  static constexpr std::uint16_t kFittedWidth = 2342;
  static constexpr std::uint16_t kFittedHeight = 1080;

  std::string startDisplay() override {
    xorg = std::make_unique<x11::test::PrivateXorgServer>();
    return xorg->displayName();
  }

  // What another client of the server sees.
  std::optional<x11::RandrState> randr() {
    auto opened = x11::XConnection::open(displayName);
    auto* connection = std::get_if<std::unique_ptr<x11::XConnection>>(&opened);
    if (!connection) return std::nullopt;
    auto read = x11::RandrState::read(**connection, {});
    if (auto* state = std::get_if<x11::RandrState>(&read)) return std::move(*state);
    return std::nullopt;
  }
  // Everything of the arrangement a user sees, down to which outputs show something; the server
  // may keep modes a fit made.
  static bool sameLayout(const x11::RandrState& a, const x11::RandrState& b) {
    return a.screen == b.screen && shownCrtcs(a) == shownCrtcs(b) &&
           a.primaryOutput == b.primaryOutput && a.monitors == b.monitors &&
           shownOutputs(a) == shownOutputs(b);
  }
  // A CRTC that is off keeps whatever place it had last; the server shows it nowhere.
  static std::vector<x11::RandrState::Crtc> shownCrtcs(const x11::RandrState& state) {
    auto crtcs = state.crtcs;
    for (auto& crtc : crtcs) {
      if (crtc.mode == 0) crtc.x = crtc.y = 0;
    }
    return crtcs;
  }
  static std::vector<std::pair<std::string, std::uint32_t>> shownOutputs(
      const x11::RandrState& state) {
    std::vector<std::pair<std::string, std::uint32_t>> shown;
    for (const auto& output : state.outputs) {
      if (output.crtc != 0) shown.emplace_back(output.name, output.crtc);
    }
    return shown;
  }
  static std::vector<x11::RandrState::Monitor> shownMonitors(const x11::RandrState& state) {
    std::vector<x11::RandrState::Monitor> shown;
    for (const auto& monitor : state.monitors) {
      if (monitor.active) shown.push_back(monitor);
    }
    return shown;
  }
  // Whether the server's arrangement comes to be `wanted` within the patience.
  bool layoutBecomes(const x11::RandrState& wanted, std::chrono::milliseconds patience = 5s) {
    return test::waitUntil(
        [&] {
          const auto now = randr();
          return now && sameLayout(*now, wanted);
        },
        patience);
  }

  std::optional<FitStatus> nextFitStatus(TestPhone& phone,
                                         std::chrono::milliseconds patience = 10s) {
    return phone.waitFor<FitStatus>(patience);
  }

  // A logged-in phone that acknowledges what it is shown and was offered screen fit after its
  // welcome.
  std::unique_ptr<TestPhone> offeredPhone(const Credentials& granted) {
    auto phone = connect(granted);
    if (!phone) return nullptr;
    phone->acknowledgeFrames(true);
    EXPECT_TRUE(
        phone->sendHello({.deviceName = "끝까지 폰", .fps = 30, .codec = VideoCodec::h264}));
    EXPECT_TRUE(phone->waitFor<host::Welcome>(10s).has_value());
    const auto offered = nextFitStatus(*phone);
    EXPECT_TRUE(offered && offered->state == FitStatus::State::off) << "screen fit is offered here";
    return phone;
  }

  // The phone asks for its shape and hears working, then on with the virtual display's size.
  void fitTo(TestPhone& phone) {
    ASSERT_TRUE(phone.send(kPhoneShape));
    const auto working = nextFitStatus(phone);
    ASSERT_TRUE(working.has_value());
    EXPECT_EQ(working->state, FitStatus::State::working);
    const auto on = nextFitStatus(phone);
    ASSERT_TRUE(on.has_value());
    EXPECT_EQ(*on, (FitStatus{FitStatus::State::on, kFittedWidth, kFittedHeight}));
  }

  // The phone turns fit off and, whatever it hears of the fit meanwhile, at last hears off.
  void fitOff(TestPhone& phone) {
    ASSERT_TRUE(phone.send(kFitOff));
    for (auto heard = nextFitStatus(phone); heard; heard = nextFitStatus(phone)) {
      if (heard->state == FitStatus::State::off) return;
    }
    FAIL() << "the phone never heard off";
  }

  // The first key frame the phone has been sent after its first `seen` messages; older frames
  // may still be waiting unread.
  std::optional<test::TestVideoDecoder::Picture> keyPictureAfter(TestPhone& phone,
                                                                 std::size_t seen) {
    std::optional<host::VideoFrameMessage> key;
    test::waitUntil(
        [&] {
          const auto messages = phone.messages();
          for (std::size_t i = seen; i < messages.size(); ++i) {
            const auto* frame = std::get_if<host::VideoFrameMessage>(&messages[i]);
            if (frame && !frame->parameterSets.empty()) {
              key = *frame;
              return true;
            }
          }
          return false;
        },
        10s);
    if (!key) return std::nullopt;
    test::TestVideoDecoder decoder(VideoCodec::h264);
    decoder.decode(key->parameterSets, key->payload);
    decoder.flush();
    if (decoder.pictures().empty()) return std::nullopt;
    return decoder.pictures().front();
  }

  // The picture of the next key frame the phone asks for.
  std::optional<test::TestVideoDecoder::Picture> askedKeyPicture(TestPhone& phone) {
    const auto seen = phone.messages().size();
    if (!phone.send(client::RequestKeyframe{})) return std::nullopt;
    return keyPictureAfter(phone, seen);
  }

  // The size of the first picture of the next stream the phone is sent.
  std::pair<int, int> nextPictureSize(TestPhone& phone) {
    const auto info = phone.waitFor<StreamInfoMessage>(10s);
    if (!info) return {0, 0};
    const auto messages = phone.messages();
    const auto started = std::find(messages.rbegin(), messages.rend(), HostMessage{*info});
    const auto picture =
        keyPictureAfter(phone, static_cast<std::size_t>(messages.rend() - started));
    if (!picture) return {0, 0};
    return {picture->width, picture->height};
  }

  std::unique_ptr<x11::test::PrivateXorgServer> xorg;
};

TEST_F(HostProcessOnXorg, TheDesktopTakesThePhonesShapeAndFitOffPutsItBackExactly) {
  const auto before = randr();
  ASSERT_TRUE(before.has_value());
  auto phone = offeredPhone(pairByPassword());
  ASSERT_NE(phone, nullptr);
  EXPECT_EQ(nextPictureSize(*phone), std::make_pair(1920, 1080));

  ASSERT_NO_FATAL_FAILURE(fitTo(*phone));
  const auto welcome = phone->waitFor<host::Welcome>(10s);
  ASSERT_TRUE(welcome.has_value());
  ASSERT_FALSE(welcome->displays.empty());
  const auto& shown = welcome->displays.front();
  EXPECT_EQ(shown.id, x11::DisplayId::ofName("DUMMY0")) << "the phone keeps the monitor it knows";
  EXPECT_EQ(shown.name, "DUMMY0");
  EXPECT_EQ(shown.widthPx, kFittedWidth);
  EXPECT_EQ(shown.heightPx, kFittedHeight);
  // The stream keeps to its own size limit; the picture has the virtual display's shape.
  const auto [width, height] = nextPictureSize(*phone);
  ASSERT_GT(height, 0);
  EXPECT_NEAR(static_cast<double>(width) / height, 2342.0 / 1080.0, 0.01);
  // Beyond DUMMY0's old 1920 pixels, the desktop now goes on.
  x11::test::XTestClient painter(displayName);
  painter.paintWindow({2100, 400, 200, 200}, 0xFFFFFF);
  std::this_thread::sleep_for(300ms);  // captured with the next damage the host reads
  const auto picture = askedKeyPicture(*phone);
  ASSERT_TRUE(picture.has_value());
  const auto luma = [&](int x, int y) {
    const int px = x * picture->width / kFittedWidth;
    const int py = y * picture->height / kFittedHeight;
    return static_cast<int>(picture->luma[static_cast<std::size_t>(py * picture->stride + px)]);
  };
  EXPECT_GT(luma(2200, 500), 200) << "the window beyond x 1920 is in the picture";
  EXPECT_LT(luma(2200, 800), 100) << "and only the window is white";
  const auto fitted = randr();
  ASSERT_TRUE(fitted.has_value());
  const auto monitors = shownMonitors(*fitted);
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(monitors[0].width, kFittedWidth);
  EXPECT_EQ(monitors[0].height, kFittedHeight);

  // The same shape again is applied anew, without a change of the displays.
  ASSERT_NO_FATAL_FAILURE(fitTo(*phone));
  const auto again = randr();
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(sameLayout(*again, *fitted));

  ASSERT_TRUE(phone->send(kFitOff));
  const auto off = nextFitStatus(*phone);
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->state, FitStatus::State::off);
  EXPECT_TRUE(layoutBecomes(*before)) << "the screen, CRTCs, primary and monitors as before";
  EXPECT_EQ(nextPictureSize(*phone), std::make_pair(1920, 1080));
}

// The dummy driver calls an output connected once it showed a mode and a client probed; the one
// spare output is fitted again all the same, every time.
TEST_F(HostProcessOnXorg, TheLastSpareOutputIsFittedAndPutBackSixteenTimesWithAProbeBetween) {
  ASSERT_TRUE(xorg->leaveOneSpareOutput());
  const auto before = randr();
  ASSERT_TRUE(before.has_value());
  auto phone = offeredPhone(pairByPassword());
  ASSERT_NE(phone, nullptr);
  for (int cycle = 1; cycle <= 16; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_NO_FATAL_FAILURE(fitTo(*phone));
    const auto fitted = randr();
    ASSERT_TRUE(fitted.has_value());
    EXPECT_TRUE(fitted->outputNamed("DUMMY1")->mark.has_value()) << "on the one spare output";
    ASSERT_NO_FATAL_FAILURE(fitOff(*phone));
    ASSERT_TRUE(layoutBecomes(*before)) << "fit off puts the layout back";
    ASSERT_TRUE(x11::test::xrandr(displayName, {}).has_value());
  }
  const auto probed = randr();
  ASSERT_TRUE(probed.has_value());
  EXPECT_TRUE(probed->outputNamed("DUMMY1")->connected) << "the driver calls it connected now";
}

TEST_F(HostProcessOnXorg, AMonitorAnotherProgramSwitchesOffDuringAFitStaysOffAfterFitOff) {
  const auto plain = randr();
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(x11::test::xrandr(displayName, {"--addmode", "DUMMY2", "1024x768"}).has_value());
  ASSERT_TRUE(x11::test::xrandr(
                  displayName, {"--output", "DUMMY2", "--mode", "1024x768", "--right-of", "DUMMY0"})
                  .has_value());
  auto phone = offeredPhone(pairByPassword());
  ASSERT_NE(phone, nullptr);
  ASSERT_NO_FATAL_FAILURE(fitTo(*phone));
  ASSERT_TRUE(x11::test::xrandr(displayName, {"--output", "DUMMY2", "--off"}).has_value());

  ASSERT_NO_FATAL_FAILURE(fitOff(*phone));
  EXPECT_TRUE(layoutBecomes(*plain))
      << "DUMMY2 stays off, DUMMY0 is back and nothing of the fit is left";
  const auto after = randr();
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(after->outputNamed("DUMMY1")->mark.has_value());
  EXPECT_EQ(after->monitorNamed("ORVA"), nullptr);
}

TEST_F(HostProcessOnXorg, AFitLeftByAPhoneIsTakenOverOrPutBackTenSecondsLater) {
  const auto before = randr();
  ASSERT_TRUE(before.has_value());
  const Credentials granted = pairByPassword();
  auto first = offeredPhone(granted);
  ASSERT_NE(first, nullptr);
  ASSERT_NO_FATAL_FAILURE(fitTo(*first));
  const auto fitted = randr();
  ASSERT_TRUE(fitted.has_value());
  first->close();

  auto second = offeredPhone(granted);
  ASSERT_NE(second, nullptr);
  ASSERT_NO_FATAL_FAILURE(fitTo(*second));
  const auto takenOver = randr();
  ASSERT_TRUE(takenOver.has_value());
  EXPECT_TRUE(sameLayout(*takenOver, *fitted)) << "taken over without a change";

  const auto alone = std::chrono::steady_clock::now();
  second->close();
  EXPECT_FALSE(layoutBecomes(*before, 8s)) << "put back before the phone had its 10 s";
  EXPECT_TRUE(layoutBecomes(*before, 6s));
  EXPECT_GE(std::chrono::steady_clock::now() - alone, 9s);
}

TEST_F(HostProcessOnXorg, SigtermWhileFittedPutsTheLayoutBackBeforeTheHostEnds) {
  const auto before = randr();
  ASSERT_TRUE(before.has_value());
  auto phone = offeredPhone(pairByPassword());
  ASSERT_NE(phone, nullptr);
  ASSERT_NO_FATAL_FAILURE(fitTo(*phone));

  ASSERT_EQ(kill(host, SIGTERM), 0);
  const auto ended = exitWithin(3500ms);
  ASSERT_TRUE(ended.has_value()) << "still running after SIGTERM";
  EXPECT_EQ(*ended, 128 + SIGTERM);
  const auto after = randr();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(sameLayout(*after, *before)) << "the layout was back when the host had gone";
}

TEST_F(HostProcessOnXorg, AHostKilledWhileFittedIsPutRightByTheNextStartBeforeItListens) {
  const auto before = randr();
  ASSERT_TRUE(before.has_value());
  const Credentials granted = pairByPassword();
  auto phone = offeredPhone(granted);
  ASSERT_NE(phone, nullptr);
  ASSERT_NO_FATAL_FAILURE(fitTo(*phone));
  phone.reset();

  ASSERT_EQ(kill(host, SIGKILL), 0);
  ASSERT_TRUE(exitWithin(2s).has_value());
  const auto left = randr();
  ASSERT_TRUE(left.has_value());
  EXPECT_FALSE(sameLayout(*left, *before)) << "nothing could put it back";

  startHost();
  auto next = connect(granted);
  ASSERT_NE(next, nullptr) << "the host never listened again";
  const auto after = randr();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(sameLayout(*after, *before)) << "put back before the host listened";
}

}  // namespace
}  // namespace orva
