#pragma once

#include <memory>

#include "displays/display_watch.h"
#include "displays/screen_fitter.h"
#include "platform/dispatch/queue.h"
#include "platform/display_services.h"
#include "platform/notify/notification_bus.h"
#include "platform/power/power_events.h"

namespace orva {

// Screen fit on the desktop of the environment's X server: RandR display services that keep the
// user's layout in the state folder until it is put back, one fitter for every session, and
// the machine's sleep notices and logind's delay lock. Opened before the server starts: opening the
// display services puts back a layout that a run which ended without doing so (kill -9) left
// changed.
class DesktopScreenFit {
 public:
  struct Parts {
    QueueRef mainQueue;  // where the configuration is changed
    std::shared_ptr<NotificationBus> bus;
    std::shared_ptr<DisplayWatch> displayWatch;
    // A listener of the program's one subscription to the machine's sleep and wake.
    std::shared_ptr<PowerEvents> sleepAndWake;
  };

  // Without RandR 1.5 there is no fitter, and screen fit stays unsupported.
  static std::shared_ptr<DesktopScreenFit> open(Parts parts);

  // None when the display services could not be opened.
  const std::shared_ptr<ScreenFitter>& fitter() const { return fitter_; }
  // Puts the user's layout back at once, whatever the fitter holds or is doing: the last word
  // before the process ends. Any thread.
  void putBackForQuit();

 private:
  DesktopScreenFit() = default;

  std::shared_ptr<DisplayServices> displays_;
  std::shared_ptr<ScreenFitter> fitter_;
};

}  // namespace orva
