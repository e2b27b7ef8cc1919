// The whole way from a phone's login to pictures it can decode and input that reaches the
// desktop: the host server with the desktop session environment on the test X server, a real
// TLS listener on loopback and the test phone.
#include <gmock/gmock.h>

#include <thread>

#include "desktop_host_fixture.h"
#include "platform/x11/cursor_reader.h"
#include "test_video_decoder.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using phone::TestPhone;

class StreamToPhone : public test::DesktopHostTest {};

TEST_F(StreamToPhone, TheWelcomeThenDecodablePicturesOfTheMainDisplay) {
  auto phone = loggedInPhone({.deviceName = "폰",
                              .quality = StreamQuality::balanced,
                              .fps = 30,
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
