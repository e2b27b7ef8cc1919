#include "menu/desktop_session.h"

#include "core/display_catalog.h"
#include "media/input_injector.h"
#include "media/stream_pipeline.h"
#include "media/system_shortcuts.h"
#include "media/x11_screen_source.h"
#include "platform/video/codec_session.h"
#include "platform/x11/cursor_reader.h"
#include "platform/x11/desktop_access.h"
#include "platform/x11/dpms_state.h"
#include "platform/x11/monitor_reader.h"
#include "platform/x11/x11_desktop_actions.h"
#include "platform/x11/xtest_input_events.h"

namespace orva::DesktopSession {
namespace {

// A session's reader of the pointer, opened at its first read and again after one that failed.
SessionEnvironment::PointerLocation desktopPointer() {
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

// Whether the X server of the environment answers at all.
bool displayReachable() {
  return std::holds_alternative<std::unique_ptr<x11::MonitorReader>>(x11::MonitorReader::open());
}

}  // namespace

HostSession::Environment environment(std::shared_ptr<Clock> clock) {
  HostSession::Environment environment;
  environment.clock = clock;
  environment.displays = DisplayWake::Probes{
      .load = [] { return DisplayCatalog::load(); },
      // The monitor's power saving (DPMS) has switched it off; a server without DPMS never sleeps.
      .mainAsleep = [] { return x11::DpmsState::monitorOffNow(); },
      .captureAllowed = displayReachable,
  };
  environment.makeInjector = [clock] {
    return std::make_shared<InputInjector>(std::make_shared<x11::XTestInputEvents>(), clock);
  };
  environment.makeShortcuts = [] {
    return std::make_unique<SystemShortcuts>(std::make_shared<x11::X11DesktopActions>());
  };
  // The phone is told when its input cannot reach this desktop.
  environment.inputAllowed = [] { return x11::DesktopAccess::canPostInput(); };
  environment.makePointerLocation = desktopPointer;
  environment.makePipeline = [clock] {
    StreamPipeline::Components components;
    components.clock = clock;
    components.openScreen = X11ScreenSource::opener();
    components.openEncoder = video::openCodecSession;
    return StreamPipeline::make(std::move(components));
  };
  return environment;
}

}  // namespace orva::DesktopSession
