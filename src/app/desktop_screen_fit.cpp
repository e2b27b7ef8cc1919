#include "app/desktop_screen_fit.h"

#include <variant>

#include "platform/dispatch/serial_queue.h"
#include "platform/log/logger.h"
#include "platform/power/logind_sleep_delay.h"
#include "platform/x11/randr_display_services.h"
#include "platform/xdg_paths.h"

namespace orva {

namespace {

const Logger kLog(LogCategory::screenfit);

}  // namespace

std::shared_ptr<DesktopScreenFit> DesktopScreenFit::open(Parts parts) {
  std::shared_ptr<DesktopScreenFit> fit(new DesktopScreenFit());
  auto opened = x11::RandrDisplayServices::open({}, XdgPaths::state());
  if (const auto* error = std::get_if<x11::X11Error>(&opened)) {
    kLog.notice("no screen fit on this display: {}", error->description);
    return fit;
  }
  fit->displays_ = std::get<std::shared_ptr<x11::RandrDisplayServices>>(std::move(opened));
  fit->fitter_ = ScreenFitter::make({
      .queue = SerialQueue::make("qba.screenfit", SerialQueue::QoS::userInitiated),
      .displayQueue = parts.mainQueue,
      .displays = fit->displays_,
      .bus = std::move(parts.bus),
      .displayWatch = std::move(parts.displayWatch),
      .power = std::move(parts.sleepAndWake),
      .sleepDelay = std::make_shared<LogindSleepDelay>(),
      .scope = ScreenFitter::Scope::mainOnly,
  });
  return fit;
}

void DesktopScreenFit::putBackForQuit() {
  if (displays_) displays_->restorePermanent();
}

}  // namespace orva
