/*
 * Checks that the monitors of a running X server are read correctly. Each fixture test starts its
 * own Xvfb, changes the monitors over one connection and reads them back through MonitorReader on
 * another. The lists must follow those changes, with ids made from the monitor names and a main
 * monitor chosen. A last test, without a server, expects opening to fail.
 */
#include "platform/x11/monitor_reader.h"

#include <gmock/gmock.h>

#include "environment/private_x_server.h"
#include "environment/x_test_client.h"
#include "platform/x11/display_id.h"
#include "randr_control.h"

namespace orva::x11 {
namespace {

using testing::ElementsAre;
using testing::Field;
using testing::UnorderedElementsAre;

// Sets up monitors of its own: on a server of its own.
class MonitorReading : public testing::Test {
 protected:
  // Each step needs the one before it: the display name exists only once the server runs. A failed
  // assertion here keeps the test body from running with null members.
  void SetUp() override {
    server = std::make_unique<test::PrivateXServer>(1600, 900);
    ASSERT_FALSE(server->displayName().empty()) << "Xvfb did not start";
    randr = std::make_unique<test::RandrControl>(server->displayName());
    ASSERT_TRUE(randr->connected());
    auto opened = MonitorReader::open(server->displayName());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MonitorReader>>(opened))
        << std::get<X11Error>(opened).description;
    reader = std::move(std::get<std::unique_ptr<MonitorReader>>(opened));
  }

  MonitorList read() {
    auto list = reader->read();
    if (auto* error = std::get_if<X11Error>(&list)) {
      // ASSERT macros need a void function, so the failure is recorded and an empty list returned.
      ADD_FAILURE() << error->description;
      return {};
    }
    return std::get<MonitorList>(std::move(list));
  }

  // Members are destroyed in reverse order, so the reader and randr go before the server they use.
  std::unique_ptr<test::PrivateXServer> server;
  std::unique_ptr<test::RandrControl> randr;
  std::unique_ptr<MonitorReader> reader;
};

TEST_F(MonitorReading, ListsXvfbsOneOutputAsTheMainMonitorCoveringTheScreen) {
  const auto list = read();
  ASSERT_EQ(list.monitors.size(), 1u);
  const auto& screen = list.monitors[0];
  EXPECT_EQ(screen.name, "screen");
  EXPECT_THAT(screen.outputNames, ElementsAre("screen"));
  EXPECT_EQ(screen.edidName, std::nullopt);
  EXPECT_EQ(screen.bounds, (ScreenRect{0, 0, 1600, 900}));
  EXPECT_FALSE(screen.primary);
  EXPECT_EQ(screen.id, DisplayId::ofName("screen"));
  // No monitor is marked primary here, yet the one at the origin still becomes the main one.
  EXPECT_EQ(list.mainID, screen.id);
  EXPECT_EQ(read(), list);
}

TEST_F(MonitorReading, ListsAMonitorAClientSetUpUntilItIsDeleted) {
  ASSERT_TRUE(randr->setMonitor("ORVA-LEFT", {0, 0, 800, 900}, true));
  const auto list = read();
  EXPECT_THAT(list.monitors, UnorderedElementsAre(Field(&MonitorList::Monitor::name, "ORVA-LEFT"),
                                                  Field(&MonitorList::Monitor::name, "screen")));
  const auto* left = list.find(DisplayId::ofName("ORVA-LEFT"));
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->bounds, (ScreenRect{0, 0, 800, 900}));
  EXPECT_TRUE(left->primary);
  EXPECT_TRUE(left->outputNames.empty());
  // Both monitors start at 0,0, so it is the primary flag that decides.
  EXPECT_EQ(list.mainID, left->id);

  ASSERT_TRUE(randr->deleteMonitor("ORVA-LEFT"));
  EXPECT_THAT(read().monitors, ElementsAre(Field(&MonitorList::Monitor::name, "screen")));
}

TEST(MonitorReaderWithoutServer, FailsToOpenAsNoDisplay) {
  auto opened = MonitorReader::open(":64999");
  ASSERT_TRUE(std::holds_alternative<X11Error>(opened));
  EXPECT_EQ(std::get<X11Error>(opened).kind, X11Error::Kind::noDisplay);
}

}  // namespace
}  // namespace orva::x11
