#include <gmock/gmock.h>

#include <future>

#include "displays/display_arranger.h"
#include "displays/virtual_display.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/x11/display_id.h"
#include "platform/x11/randr_display_services.h"
#include "private_xorg_server.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using testing::ElementsAre;

const std::uint32_t kDummy0 = x11::DisplayId::ofName("DUMMY0");
const std::uint32_t kOrva = x11::DisplayId::ofName("ORVA");

// What screen fit does with a phone of 2342×1080 on the dummy driver's one monitor, on an Xorg
// of the test's own.
class VirtualDisplaysOnXorg : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.displayName().empty()) << "Xorg with the dummy driver did not start";
    auto opened = x11::RandrDisplayServices::open(server.displayName(), folder.path());
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<x11::RandrDisplayServices>>(opened))
        << std::get<x11::X11Error>(opened).description;
    services = std::get<std::shared_ptr<x11::RandrDisplayServices>>(opened);
    arranger = std::make_unique<DisplayArranger>(services);
  }

  bool waitUntilOnline(std::uint32_t id) {
    std::promise<bool> answer;
    arranger->waitUntilOnline(id, 60, main, [&](bool online) { answer.set_value(online); });
    return answer.get_future().get();
  }

  x11::test::PrivateXorgServer server;
  test::TempDir folder;
  SerialQueueRef main = SerialQueue::make("qba.main");
  std::shared_ptr<x11::RandrDisplayServices> services;
  std::unique_ptr<DisplayArranger> arranger;
};

TEST_F(VirtualDisplaysOnXorg, FitsTheMonitorToThePhoneAndPutsItBack) {
  const auto before = arranger->screens();
  ASSERT_EQ(before.size(), 1u);
  EXPECT_TRUE(before[0].isMain);
  EXPECT_EQ(before[0].original,
            (DisplayArranger::Original{{1920, 1080}, 1, before[0].original->refreshRate}));
  ASSERT_TRUE(VirtualDisplay::isAvailable(*services));

  auto display = VirtualDisplay::make(
      services, {"ORVA", 2342, 1080, 60, false, 2342 * 25.4 / 110, 1080 * 25.4 / 110, 1, 1}, main);
  ASSERT_TRUE(display.has_value());
  EXPECT_EQ(display->displayID(), kOrva);
  EXPECT_TRUE(waitUntilOnline(kOrva));
  EXPECT_THAT(arranger->describeAll(), testing::HasSubstr("v 1920,0 2342\u00D71080@1 p1 s1"));

  const auto mode = arranger->hiDPIMode(kOrva, {2342, 1080});
  ASSERT_TRUE(mode.has_value()) << "a 1× mode of the size when no 2× one exists";
  const auto result = arranger->mirror(
      {kDummy0, kOrva}, {{kOrva, {0, 0, 2342, 1080}}, {kDummy0, {0, 0, 2342, 1080}}}, mode);
  EXPECT_EQ(result, DisplayArranger::MirrorResult{DisplayArranger::Mirrored{{kDummy0}}});
  const auto fitted = arranger->screens();
  ASSERT_EQ(fitted.size(), 2u);
  EXPECT_EQ(fitted[0].id, kDummy0);
  EXPECT_EQ(fitted[0].mirrors, kOrva);
  EXPECT_TRUE(fitted[1].isMain);
  EXPECT_EQ(DisplayArranger::rect(fitted[1].bounds), (ScreenFitLayout::Rect{0, 0, 2342, 1080}));
  EXPECT_EQ(arranger->layoutScreens({}),
            (std::vector<ScreenFitLayout::Screen>{{kOrva, {0, 0, 2342, 1080}, {2342, 1080}}}));

  services->restorePermanent();
  display.reset();
  EXPECT_EQ(arranger->screens(), before);
  EXPECT_FALSE(std::filesystem::exists(services->recordFile()));
}

}  // namespace
}  // namespace orva
