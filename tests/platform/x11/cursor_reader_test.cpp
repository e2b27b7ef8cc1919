#include "platform/x11/cursor_reader.h"

#include <gmock/gmock.h>

#include "environment/private_x_server.h"
#include "environment/x_test_client.h"
#include "platform/x11/xtest_input_events.h"

namespace orva::x11 {
namespace {

// Moves the pointer: on a server of its own.
class CursorReading : public testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<test::PrivateXServer>(1280, 720);
    ASSERT_FALSE(server->displayName().empty()) << "Xvfb did not start";
    client = std::make_unique<test::XTestClient>(server->displayName());
    ASSERT_TRUE(client->connected());
    auto opened = CursorReader::open(server->displayName());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<CursorReader>>(opened))
        << std::get<X11Error>(opened).description;
    reader = std::move(std::get<std::unique_ptr<CursorReader>>(opened));
  }

  std::unique_ptr<test::PrivateXServer> server;
  std::unique_ptr<test::XTestClient> client;
  std::unique_ptr<CursorReader> reader;

  std::optional<ScreenPoint> read() {
    auto pointer = reader->pointer();
    if (auto* error = std::get_if<X11Error>(&pointer)) {
      ADD_FAILURE() << error->description;
      return std::nullopt;
    }
    return std::get<std::optional<ScreenPoint>>(pointer);
  }

  static constexpr ScreenPoint kPlaces[] = {{300, 200}, {0, 0}, {1279, 719}, {640, 1}};
};

// A device's motion (a mouse, or the synthetic input a phone's pointer becomes) is heard, so the
// read right after it has the new place, though a still pointer's reads wait for no answer.
TEST_F(CursorReading, FindsThePointerWhereADeviceMovedIt) {
  XTestInputEvents device(server->displayName());
  for (const ScreenPoint place : kPlaces) {
    SCOPED_TRACE(testing::Message() << place.x << "," << place.y);
    ASSERT_TRUE(device.moveTo(place));
    device.awaitServer();
    EXPECT_EQ(read(), place);
    EXPECT_EQ(read(), place) << "a still pointer stays where it is";
  }
}

// A program's warp moves no device and is not heard: the read after it may still give where the
// pointer was, the one after that has where it went.
TEST_F(CursorReading, FindsThePointerWhereAProgramWarpedItByTheSecondRead) {
  read();
  for (const ScreenPoint place : kPlaces) {
    SCOPED_TRACE(testing::Message() << place.x << "," << place.y);
    client->movePointer(place);
    read();
    EXPECT_EQ(read(), place);
  }
}

TEST_F(CursorReading, GivesThePointersPictureWhereThePointerIs) {
  client->movePointer({400, 300});
  const auto read = reader->image();
  ASSERT_TRUE(std::holds_alternative<CursorImage>(read));
  const auto& image = std::get<CursorImage>(read);
  EXPECT_EQ(image.position, (ScreenPoint{400, 300}));
  EXPECT_GT(image.width, 0);
  EXPECT_EQ(image.pixels.size(), static_cast<std::size_t>(image.width * image.height));
  EXPECT_TRUE(image.visible());
  EXPECT_TRUE(image.bounds().contains(image.position));
}

TEST(CursorReaderWithoutServer, FailsToOpenAsNoDisplay) {
  auto opened = CursorReader::open(":64999");
  ASSERT_TRUE(std::holds_alternative<X11Error>(opened));
  EXPECT_EQ(std::get<X11Error>(opened).kind, X11Error::Kind::noDisplay);
}

}  // namespace
}  // namespace orva::x11
