#include "platform/appearance/desktop_color_scheme.h"

#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "bus_inbox.h"
#include "mock_desktop_buses.h"
#include "platform/bus/bus_value.h"
#include "platform/bus/bus_watcher.h"
#include "platform/dispatch/serial_queue.h"
#include "support/manual_clock.h"

namespace orva {

void PrintTo(ColorScheme scheme, std::ostream* out) {
  *out << (scheme == ColorScheme::dark ? "dark" : "light");
}

namespace {

using namespace std::chrono_literals;
using test::Inbox;
using test::MockDesktopBuses;
using testing::ElementsAre;
using testing::SizeIs;

constexpr const char* kAppearance = DesktopColorScheme::kAppearanceNamespace;
constexpr const char* kColorScheme = DesktopColorScheme::kColorSchemeKey;
constexpr std::uint32_t kPreferDark = 1;
constexpr std::uint32_t kPreferLight = 2;

// A desktop session with the given portal (or none), and the color scheme the panel would
// follow, used on a main queue of the test's own. The bus watcher's waits between tries run on a
// virtual clock.
class ColorSchemeDesktop {
 public:
  explicit ColorSchemeDesktop(std::optional<MockDesktopBuses::Portal> portal)
      : buses_(
            {
                .logind = false,
                .screenSaver = false,
            },
            std::move(portal)) {
    BusWatcher::Options options;
    options.callTimeout = 300ms;  // a portal that hangs costs the tests little
    watcher_ = std::make_shared<BusWatcher>(
        SerialQueue::make("test.bus", SerialQueue::QoS::userInitiated, clock_), options);
    main_->sync([&] {
      scheme_ = std::make_unique<DesktopColorScheme>(watcher_, main_);
      scheme_->setChangeHandler(
          [published = published_](ColorScheme scheme) { published->add(scheme); });
      scheme_->start();
    });
  }

  ~ColorSchemeDesktop() {
    main_->sync([&] { scheme_.reset(); });
  }

  MockDesktopBuses& buses() { return buses_; }
  BusWatcher& watcher() { return *watcher_; }
  test::ManualClock& clock() { return *clock_; }
  QueueRef main() const { return main_; }

  std::vector<ColorScheme> waitForPublished(std::size_t count) {
    return published_->waitFor(count);
  }
  // Everything published, once what the bus had sent so far has been worked through.
  std::vector<ColorScheme> publishedSoFar() {
    EXPECT_TRUE(test::drain(*watcher_, main_));
    return published_->all();
  }
  std::optional<ColorScheme> current() {
    return main_->sync([&] { return scheme_->current(); });
  }

 private:
  MockDesktopBuses buses_;
  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  SerialQueueRef main_ = SerialQueue::make("test.main");
  std::shared_ptr<BusWatcher> watcher_;
  std::shared_ptr<Inbox<ColorScheme>> published_ = std::make_shared<Inbox<ColorScheme>>();
  std::unique_ptr<DesktopColorScheme> scheme_;
};

MockDesktopBuses::Portal portalWith(std::optional<MockDesktopBuses::Value> colorScheme) {
  MockDesktopBuses::Portal portal;
  portal.colorScheme = std::move(colorScheme);
  return portal;
}

// Portals differ in age and in what they hold; only a clear "prefer dark" gives the dark look.
TEST(DesktopColorSchemeTest, PublishesWhatThePortalSaysFirst) {
  struct Case {
    const char* name;
    std::optional<MockDesktopBuses::Portal> portal;
    ColorScheme expected;
  };
  auto readOnly = [](bool nested) {
    auto portal = portalWith(kPreferDark);
    portal.readOne = false;
    portal.nestedRead = nested;
    return portal;
  };
  auto silent = portalWith(kPreferDark);
  silent.answers = false;
  const std::vector<Case> cases = {
      {"ReadOne says prefer dark", portalWith(kPreferDark), ColorScheme::dark},
      {"only Read, a variant in a variant", readOnly(true), ColorScheme::dark},
      {"only Read, one variant", readOnly(false), ColorScheme::dark},
      {"prefer light", portalWith(kPreferLight), ColorScheme::light},
      {"no preference", portalWith(std::uint32_t{0}), ColorScheme::light},
      {"a value of the wrong type", portalWith(std::string("1")), ColorScheme::light},
      {"a value out of range", portalWith(std::uint32_t{7}), ColorScheme::light},
      {"no such setting", portalWith(std::nullopt), ColorScheme::light},
      {"a portal that never answers", silent, ColorScheme::light},
      {"no portal", std::nullopt, ColorScheme::light},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorSchemeDesktop desktop(c.portal);
    EXPECT_THAT(desktop.waitForPublished(1), ElementsAre(c.expected));
    EXPECT_EQ(desktop.current(), c.expected);
    if (c.portal && c.portal->answers) {
      EXPECT_THAT(desktop.publishedSoFar(), ElementsAre(c.expected));  // once
    }
  }
}

TEST(DesktopColorSchemeTest, FollowsTheUsersChangesAndNothingElse) {
  ColorSchemeDesktop desktop(portalWith(kPreferDark));
  auto& buses = desktop.buses();
  ASSERT_THAT(desktop.waitForPublished(1), ElementsAre(ColorScheme::dark));

  buses.changePortalSetting(kAppearance, kColorScheme, kPreferLight);
  ASSERT_THAT(desktop.waitForPublished(2), ElementsAre(ColorScheme::dark, ColorScheme::light));

  // Other settings, the same look again, a look of the wrong type while light: nothing new.
  buses.changePortalSetting("org.gnome.desktop.interface", kColorScheme, kPreferDark);
  buses.changePortalSetting(kAppearance, "accent-color", kPreferDark);
  buses.changePortalSetting(kAppearance, kColorScheme, kPreferLight);
  buses.changePortalSetting(kAppearance, kColorScheme, std::string("1"));
  EXPECT_THAT(desktop.publishedSoFar(), ElementsAre(ColorScheme::dark, ColorScheme::light));

  buses.changePortalSetting(kAppearance, kColorScheme, kPreferDark);
  buses.changePortalSetting(kAppearance, kColorScheme, std::string("1"));
  EXPECT_THAT(desktop.waitForPublished(4), ElementsAre(ColorScheme::dark, ColorScheme::light,
                                                       ColorScheme::dark, ColorScheme::light));
  EXPECT_EQ(desktop.current(), ColorScheme::light);
}

// Whatever the user picked while the session bus was away was never heard: it is read again.
TEST(DesktopColorSchemeTest, ReadsTheSchemeAgainWhenTheSessionBusComesBack) {
  ColorSchemeDesktop desktop(portalWith(kPreferDark));
  ASSERT_THAT(desktop.waitForPublished(1), ElementsAre(ColorScheme::dark));
  desktop.buses().changePortalSetting(kAppearance, kColorScheme, kPreferLight);
  ASSERT_THAT(desktop.waitForPublished(2), SizeIs(2));

  auto states = std::make_shared<Inbox<BusWatcher::State>>();
  auto stateWatch = desktop.watcher().watchState(
      desktop.main(), [states](BusWatcher::State state) { states->add(state); });
  ASSERT_THAT(states->waitFor(1), ElementsAre(BusWatcher::State::connected));
  desktop.buses().stopSessionBus();
  ASSERT_THAT(states->waitFor(2), SizeIs(2));
  // The portal comes back holding prefer dark, as it was started.
  desktop.buses().startSessionBus();
  desktop.clock().advance(500ms);

  EXPECT_THAT(desktop.waitForPublished(3),
              ElementsAre(ColorScheme::dark, ColorScheme::light, ColorScheme::dark));
}

TEST(DesktopColorSchemeValueTest, OnlyAUint32OfOneIsDark) {
  const auto variant = [](BusValue inner) {
    return BusValue("v", BusValue::Data(std::in_place_type<BusValue::Items>,
                                        BusValue::Items{std::move(inner)}));
  };
  const BusValue one("u", BusValue::Data(std::in_place_type<std::uint32_t>, 1u));
  const BusValue signedOne("i", BusValue::Data(std::in_place_type<std::int32_t>, 1));
  const BusValue emptyVariant("v", BusValue::Data(std::in_place_type<BusValue::Items>));
  EXPECT_EQ(DesktopColorScheme::fromPortalValue(one), ColorScheme::dark);
  EXPECT_EQ(DesktopColorScheme::fromPortalValue(variant(variant(variant(one)))), ColorScheme::dark);
  EXPECT_EQ(DesktopColorScheme::fromPortalValue(variant(signedOne)), ColorScheme::light);
  EXPECT_EQ(DesktopColorScheme::fromPortalValue(emptyVariant), ColorScheme::light);
}

}  // namespace
}  // namespace orva
