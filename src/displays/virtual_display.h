#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/queue.h"
#include "platform/display_services.h"

namespace orva {

// A display whose picture exists only in memory, which the desktop treats like a connected
// monitor: screen fit makes one in the phone's shape for each monitor it fits and has the monitor
// mirror it. The display lives exactly as long as this object; moving it moves the display.
class VirtualDisplay {
 public:
  // Marks the displays this program made, wherever displays are listed.
  static constexpr std::uint32_t kVendorID = 0x5E29;

  struct Settings {
    std::string name;
    std::uint32_t widthPixels = 0;
    std::uint32_t heightPixels = 0;
    double refreshRate = 60;
    bool hiDPI = false;  // a second mode of half the pixels each way
    double widthMillimeters = 0;
    double heightMillimeters = 0;
    std::uint32_t productID = 0;
    std::uint32_t serial = 0;
  };

  // Asks the system afresh each time.
  static bool isAvailable(DisplayServices& services);
  static constexpr std::uint32_t vendorID() { return kVendorID; }

  // Nothing when a side is 0, virtual displays are unavailable or the system refused.
  // `onTerminated`, when given, runs on `queue` if the system ends the display on its own while
  // this object (or the one it was moved to) still holds it.
  static std::optional<VirtualDisplay> make(std::shared_ptr<DisplayServices> services,
                                            const Settings& settings, QueueRef queue,
                                            std::function<void()> onTerminated = {});

  VirtualDisplay(VirtualDisplay&& other) noexcept;
  VirtualDisplay& operator=(VirtualDisplay&& other) noexcept;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay();

  // 0 once the display has been moved to another object.
  std::uint32_t displayID() const { return displayID_; }

  // The modes a display of these settings offers: the full size first, then half of it (odd
  // sizes halved downwards) when HiDPI.
  static DisplayServices::VirtualDescriptor descriptorOf(const Settings& settings);

 private:
  VirtualDisplay(std::shared_ptr<DisplayServices> services, std::uint32_t displayID,
                 std::shared_ptr<std::atomic<bool>> held);
  void release();

  std::shared_ptr<DisplayServices> services_;
  std::uint32_t displayID_ = 0;
  // Cleared when the display is dropped, so a termination already on its way to the queue is
  // not delivered for a display its owner has let go of.
  std::shared_ptr<std::atomic<bool>> held_;
};

}  // namespace orva
