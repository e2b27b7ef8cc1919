// The session and the desktop's display arrangement: capture and input stay on the streamed
// display when it moves, and capture starts again when it changed size or went away. Fitting the
// desktop to the phone needs virtual displays, which this desktop does not have, so no fit is
// ever made and none has to be followed.
#include <fmt/format.h>

#include "core/host_session.h"

namespace orva {

namespace {

const Logger kLog(LogCategory::session);

std::string frameText(const CaptureDisplay::Area& area) {
  return fmt::format("{},{} {}x{}", area.x, area.y, area.width, area.height);
}

}  // namespace

void HostSession::watchScreenFit() {
  if (!fitObservers_.empty() || !environment_.bus) return;
  fitObservers_.push_back(environment_.bus->observe(
      DisplayWatch::kChanged, [weak = weak_from_this()](const Notification&) {
        if (auto self = weak.lock()) self->queue_->async([self] { self->displaysChanged(); });
      }));
  if (environment_.displayWatch && environment_.mainQueue) {
    environment_.mainQueue->async([watch = environment_.displayWatch] { watch->start(); });
  }
}

void HostSession::displaysChanged() {
  if (closed_ || !runningRequest_ || captureDisplayID_ == 0 || !injector_) return;
  if (!environment_.displays.load) return;
  const auto loaded = environment_.displays.load();
  // Unreadable for now: the next change or a capture failure will tell.
  const auto* catalog = std::get_if<DisplayCatalog>(&loaded);
  if (!catalog) return;

  const CaptureDisplay* captured = nullptr;
  for (const auto& [id, display] : catalog->displays()) {
    if (display.id == captureDisplayID_) captured = &display;
  }
  const x11::ScreenRect& old = injector_->displayBounds();
  if (captured && captured->area.width == static_cast<std::uint32_t>(old.width) &&
      captured->area.height == static_cast<std::uint32_t>(old.height)) {
    if (captured->area.x == old.x && captured->area.y == old.y) return;
    kLog.notice("captured display moved to {}: input follows", frameText(captured->area));
    followWithInput(*captured, false);
    lastCursor_ = {-1, -1};
    return;
  }
  kLog.notice("captured display changed ({}): starting capture again",
              captured ? frameText(captured->area) : std::string("gone"));
  runningRequest_.reset();
  reconcileStream(false);
}

}  // namespace orva
