#pragma once

#include <cstdint>
#include <string>

namespace orva {

// Keeps the desktop's display from sleeping while a phone watches it. Used on the main queue.
class DisplaySleepBlocker {
 public:
  virtual ~DisplaySleepBlocker() = default;

  // Tells the desktop its user is active, which wakes a dimmed display and restarts idle timers.
  virtual void declareUserActivity(const std::string& reason) = 0;

  // Holds the display awake until released; 0 when the desktop refused (nothing to release).
  virtual std::uint32_t preventDisplaySleep(const std::string& reason) = 0;

  // Ends a hold; an unknown or already released id does nothing.
  virtual void release(std::uint32_t hold) = 0;
};

}  // namespace orva
