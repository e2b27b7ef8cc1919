#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dispatch/queue.h"

namespace orva {

class BusWatcher;

// Holds off the desktop's own suspend on idle. A desktop's power manager (GNOME's, Plasma's)
// suspends an idle machine by a timer of its own and asks the session's inhibitors, not logind's
// idle lock, so a hold also takes one of those: the portal's Inhibit with the suspend flag alone
// (never the idle flag, which would keep the display from going dark), else the GNOME session
// manager's, else the older org.freedesktop.PowerManagement one; the first service that answers.
//
// Nothing waits: each hold is asked for on the session bus, and the answers arrive on `queue`. A
// hold given back before its answer came gives the inhibition back as soon as it comes, even
// after the inhibitor itself is gone. Used on `queue` only.
class DesktopSuspendInhibitor {
 public:
  // Who asks, as the desktop shows it.
  static constexpr const char* kApplicationName = "ORVA";

  DesktopSuspendInhibitor(std::shared_ptr<BusWatcher> sessionBus, QueueRef queue);
  // Gives back every inhibition held or still being asked for.
  ~DesktopSuspendInhibitor();
  DesktopSuspendInhibitor(const DesktopSuspendInhibitor&) = delete;
  DesktopSuspendInhibitor& operator=(const DesktopSuspendInhibitor&) = delete;

  // Asks the desktop to hold off suspend for `hold`, an id of the caller's not taken already;
  // `reason` is shown to the user.
  void take(std::uint32_t hold, const std::string& reason);
  // Ends `hold`; an id not taken does nothing.
  void giveBack(std::uint32_t hold);

 private:
  class Holds;
  std::shared_ptr<Holds> holds_;
};

}  // namespace orva
