#include "app/x11_desktop.h"

#include <utility>
#include <variant>

#include "app/x11_display_catalog.h"
#include "app/x11_screen_source.h"
#include "platform/video/codec_session.h"
#include "platform/x11/cursor_reader.h"
#include "platform/x11/desktop_access.h"
#include "platform/x11/dpms_state.h"
#include "platform/x11/monitor_reader.h"
#include "platform/x11/x11_desktop_actions.h"
#include "platform/x11/xtest_input_events.h"

namespace orva {

namespace {

// Whether the X server of the environment answers at all.
bool displayReachable() {
  return std::holds_alternative<std::unique_ptr<x11::MonitorReader>>(x11::MonitorReader::open());
}

}  // namespace

X11Desktop::X11Desktop(std::shared_ptr<Clock> clock, SoundMaker makeSound)
    : clock_(std::move(clock)), makeSound_(std::move(makeSound)) {}

DisplayWake::Probes X11Desktop::displays() {
  return DisplayWake::Probes{
      .load = [] { return X11DisplayCatalog::load(); },
      // The monitor's power saving (DPMS) has switched it off; a server without DPMS never sleeps.
      .mainAsleep = [] { return x11::DpmsState::monitorOffNow(); },
      .captureAllowed = displayReachable,
  };
}

std::shared_ptr<InputInjector> X11Desktop::input() {
  return std::make_shared<InputInjector>(std::make_shared<x11::XTestInputEvents>(), clock_);
}

// The phone is told when its input cannot reach this desktop.
bool X11Desktop::inputAllowed() { return x11::DesktopAccess::canPostInput(); }

std::unique_ptr<SystemShortcuts> X11Desktop::shortcuts() {
  return std::make_unique<SystemShortcuts>(std::make_shared<x11::X11DesktopActions>());
}

std::shared_ptr<StreamPipeline> X11Desktop::stream() {
  StreamPipeline::Components components;
  components.clock = clock_;
  components.openScreen = X11ScreenSource::opener();
  components.openEncoder = video::openCodecSession;
  return StreamPipeline::make(std::move(components));
}

std::shared_ptr<AudioCapture> X11Desktop::sound() { return makeSound_ ? makeSound_() : nullptr; }

// A session's reader of the pointer, opened at its first read and again after one that failed.
X11Desktop::PointerLocation X11Desktop::pointer() {
  auto reader = std::make_shared<std::unique_ptr<x11::CursorReader>>();
  return [reader]() -> std::optional<InputInjector::Point> {
    if (!*reader) {
      auto opened = x11::CursorReader::open();
      auto* made = std::get_if<std::unique_ptr<x11::CursorReader>>(&opened);
      if (!made) return std::nullopt;
      *reader = std::move(*made);
    }
    auto where = (*reader)->pointer();
    if (std::holds_alternative<x11::X11Error>(where)) {
      reader->reset();
      return std::nullopt;
    }
    const auto& point = std::get<std::optional<x11::ScreenPoint>>(where);
    if (!point) return std::nullopt;
    return InputInjector::Point{static_cast<double>(point->x), static_cast<double>(point->y)};
  };
}

}  // namespace orva
