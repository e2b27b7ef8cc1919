// The X server's screen as the pipeline sees it: pictures written again only where the screen
// changed are the pictures a conversion of the whole screen gives.
#include "app/x11_screen_source.h"

#include <gmock/gmock.h>

#include <vector>

#include "environment/private_x_server.h"
#include "environment/x_test_client.h"

namespace orva {
namespace {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;
constexpr std::uint32_t kGrey = 0x808080;

using Picture = ScreenSource::Picture;

Picture pictureOf(ScreenSource::Look look) {
  if (auto* failure = std::get_if<ScreenSource::Failure>(&look)) {
    ADD_FAILURE() << failure->description;
    return nullptr;
  }
  if (std::holds_alternative<ScreenSource::Unchanged>(look)) return nullptr;
  return std::get<Picture>(std::move(look));
}

std::vector<std::uint8_t> planeOf(const VideoPicture& picture, int index) {
  std::vector<std::uint8_t> bytes;
  for (int row = 0; row < picture.planeHeight(index); ++row) {
    const std::uint8_t* start = picture.plane(index) + row * picture.stride(index);
    bytes.insert(bytes.end(), start, start + picture.planeWidth(index));
  }
  return bytes;
}

class X11ScreenSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.displayName().empty()) << "Xvfb did not start";
    ASSERT_TRUE(client.connected());
    window = client.paintWindow({0, 0, kScreenWidth, kScreenHeight}, kGrey);
  }

  std::unique_ptr<ScreenSource> open() {
    auto opened = X11ScreenSource::open(
        {{0, 0, kScreenWidth, kScreenHeight}, kScreenWidth, kScreenHeight}, server.displayName());
    if (auto* failure = std::get_if<ScreenSource::Failure>(&opened)) {
      ADD_FAILURE() << failure->description;
      return nullptr;
    }
    return std::get<std::unique_ptr<ScreenSource>>(std::move(opened));
  }

  // What a source that has never looked before makes of the screen now.
  Picture whole() {
    auto fresh = open();
    return fresh ? pictureOf(fresh->capture()) : nullptr;
  }

  static void expectSame(const Picture& got, const Picture& expected) {
    ASSERT_TRUE(got && expected);
    for (int index = 0; index < VideoPicture::kPlanes; ++index) {
      SCOPED_TRACE(index);
      EXPECT_EQ(planeOf(*got, index), planeOf(*expected, index));
    }
  }

  x11::test::PrivateXServer server{kScreenWidth, kScreenHeight};
  x11::test::XTestClient client{server.displayName()};
  Window window = 0;
};

// Pictures let go at once come back and get only the changed rows; pictures still held leave the
// source to fill others, which lack more. Either way each shows the whole screen as it is.
TEST_F(X11ScreenSourceTest, PicturesWrittenOnlyWhereTheScreenChangedShowItWhole) {
  client.movePointer({kScreenWidth / 2, kScreenHeight / 2});
  auto source = open();
  ASSERT_TRUE(source);
  Picture held = pictureOf(source->capture());
  expectSame(held, whole());

  struct Step {
    const char* what;
    x11::ScreenRect drawn;
    std::uint32_t rgb;
    bool keep;  // the picture stays held through the next step
  };
  for (const auto& step : {Step{"a band at the top", {0, 3, 100, 9}, 0xFF0000, false},
                           Step{"a band below", {50, 200, 60, 30}, 0x00FF00, true},
                           Step{"over the pointer", {140, 100, 60, 50}, 0x0000FF, false},
                           Step{"one odd row", {0, 77, kScreenWidth, 1}, 0xFFFFFF, false}}) {
    SCOPED_TRACE(step.what);
    client.fill(window, step.drawn, step.rgb);
    Picture picture = pictureOf(source->capture());
    expectSame(picture, whole());
    held = step.keep ? picture : nullptr;
  }
  // Nothing changed: a still shows the same screen.
  expectSame(pictureOf(source->captureStill()), whole());
}

}  // namespace
}  // namespace orva
