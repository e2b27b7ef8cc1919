#include "platform/x11/cursor_reader.h"

#include <gmock/gmock.h>

#include "environment/private_x_server.h"
#include "environment/x_test_client.h"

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
};

TEST_F(CursorReading, FindsThePointerWhereItWasMoved) {
  for (const ScreenPoint place :
       {ScreenPoint{300, 200}, ScreenPoint{0, 0}, ScreenPoint{1279, 719}, ScreenPoint{640, 1}}) {
    SCOPED_TRACE(testing::Message() << place.x << "," << place.y);
    client->movePointer(place);
    const auto pointer = reader->pointer();
    ASSERT_TRUE(std::holds_alternative<std::optional<ScreenPoint>>(pointer));
    EXPECT_EQ(std::get<std::optional<ScreenPoint>>(pointer), place);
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
