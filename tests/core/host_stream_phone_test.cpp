// The whole way from a phone's login to pictures it can decode and input that reaches the
// desktop: the host server with the desktop session environment on the test X server, a real
// TLS listener on loopback and the test phone.
#include <gmock/gmock.h>

#include <cstdlib>

#include "core/host_server.h"
#include "phone/test_phone.h"
#include "platform/net/loopback.h"
#include "platform/net/tls_psk_listener.h"
#include "platform/settings/settings.h"
#include "platform/x11/cursor_reader.h"
#include "private_x_server.h"
#include "support/temp_dir.h"
#include "test_video_decoder.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using phone::Credentials;
using phone::TestPhone;

constexpr const char* kPassword = "STRM-2345";

class StreamToPhone : public testing::Test {
 protected:
  // An X server of these tests' own: they move the pointer, which every client of a shared
  // server would see.
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY") == nullptr) return;
    display = new x11::test::PrivateXServer(1280, 720);
    if (!display->displayName().empty()) setenv("DISPLAY", display->displayName().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete display;
    display = nullptr;
  }

  void SetUp() override {
    if (!display || display->displayName().empty()) GTEST_SKIP() << "needs Xvfb (DISPLAY)";
    settings->set("listenPort", test::unusedLoopbackPort());
    HostServer::Services services;
    services.mainQueue = mainQueue;
    services.settings = settings;
    services.listeners = std::make_shared<net::TlsPskListenerFactory>();
    services.computerName = [] { return std::string("스트림 컴퓨터"); };
    services.saveDevices = [](const std::vector<PairedDevice>&) { return true; };
    services.session = HostSession::desktopEnvironment(systemClock());
    server = HostServer::make(std::move(services));
    server->onStatus = [this](const std::string&, std::optional<std::uint16_t> port) {
      if (port) ports.push(*port);
    };
    server->start(kPassword, PairedDeviceStore::Loaded{});
    const auto bound = ports.take();
    ASSERT_TRUE(bound.has_value());
    port = *bound;
  }

  // Pairs by password and logs in with the granted key; the phone acknowledges every frame.
  std::unique_ptr<TestPhone> loggedInPhone(phone::HelloOptions hello) {
    Credentials granted;
    {
      TestPhone pairing;
      EXPECT_TRUE(pairing.connect(port, Credentials::passwordKey(QBASecurity::derivePSK(kPassword)))
                      .ok());
      EXPECT_TRUE(pairing.sendHello({.deviceName = "폰"}));
      EXPECT_TRUE(pairing.waitFor<host::Paired>().has_value());
      granted = pairing.grantedKey().value_or(Credentials{});
    }
    auto phone = std::make_unique<TestPhone>();
    EXPECT_TRUE(phone->connect(port, granted).ok());
    phone->acknowledgeFrames(true);
    EXPECT_TRUE(phone->sendHello(hello));
    return phone;
  }

  static inline x11::test::PrivateXServer* display = nullptr;
  SerialQueueRef mainQueue = SerialQueue::make("qba.main");
  test::TempDir dir;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>(dir / "settings.json");
  test::Inbox<std::uint16_t> ports;
  HostServerRef server;
  std::uint16_t port = 0;
};

TEST_F(StreamToPhone, TheWelcomeThenDecodablePicturesOfTheMainDisplay) {
  auto phone = loggedInPhone({.deviceName = "폰", .quality = StreamQuality::balanced, .fps = 30,
                              .codec = VideoCodec::h264});
  const auto welcome = phone->waitFor<host::Welcome>();
  ASSERT_TRUE(welcome.has_value());
  ASSERT_FALSE(welcome->displays.empty());
  EXPECT_EQ(welcome->hostName, "스트림 컴퓨터");
  EXPECT_EQ(welcome->streamedDisplayID, welcome->displays.front().id);

  const auto fit = phone->waitFor<FitStatus>();
  ASSERT_TRUE(fit.has_value());
  EXPECT_EQ(fit->state, FitStatus::State::unsupported) << "no virtual displays here";

  const auto info = phone->waitFor<StreamInfoMessage>();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->displayID, welcome->streamedDisplayID);

  const auto first = phone->waitFor<host::VideoFrameMessage>();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->flags & 0x01) << "the first picture is a key frame";
  test::TestVideoDecoder decoder(info->codec);
  EXPECT_EQ(decoder.decode(first->parameterSets, first->payload), 0);
  decoder.flush();
  ASSERT_FALSE(decoder.pictures().empty());
  EXPECT_EQ(decoder.pictures().front().width, info->width);
  EXPECT_EQ(decoder.pictures().front().height, info->height);
  EXPECT_THAT(phone->failures(), testing::IsEmpty());
}

TEST_F(StreamToPhone, ThePhonesPointerMovesTheDesktopPointer) {
  auto phone = loggedInPhone({.deviceName = "폰", .fps = 30, .codec = VideoCodec::h264});
  const auto welcome = phone->waitFor<host::Welcome>();
  ASSERT_TRUE(welcome.has_value());
  ASSERT_TRUE(phone->waitFor<StreamInfoMessage>().has_value()) << "input follows the stream";
  ASSERT_TRUE(phone->send(client::MouseMove{0.25f, 0.5f}));
  ASSERT_TRUE(phone->send(client::Ping{5}));
  ASSERT_TRUE(phone->waitFor<host::Pong>().has_value());

  auto reader = x11::CursorReader::open();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<x11::CursorReader>>(reader));
  auto& cursor = *std::get<std::unique_ptr<x11::CursorReader>>(reader);
  const auto& main = welcome->displays.front();
  std::optional<x11::ScreenPoint> seen;
  for (int look = 0; look < 50; ++look) {
    auto where = cursor.pointer();
    if (auto* point = std::get_if<std::optional<x11::ScreenPoint>>(&where); point && *point) {
      seen = *point;
      if (std::abs(seen->x - main.widthPx / 4) <= 1) break;
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(seen.has_value());
  EXPECT_NEAR(seen->x, main.widthPx / 4, 1);
  EXPECT_NEAR(seen->y, main.heightPx / 2, 1);
}

}  // namespace
}  // namespace orva
