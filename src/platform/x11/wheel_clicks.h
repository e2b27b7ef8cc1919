#pragma once

#include <cstdint>

namespace orva::x11 {

// Turns scrolled pixels into clicks of the wheel buttons, which is all that X clients
// understand of synthetic scrolling. Pixels short of a click are kept for the next scroll, per
// axis and with their sign, so a slow scroll still moves once enough of it has come together.
class WheelClicks {
 public:
  // What X clients scroll for one click: about three lines of text.
  static constexpr int kPixelsPerClick = 50;

  // Signed counts of clicks: positive is up (button 4) and left (button 6), negative down
  // (button 5) and right (button 7).
  struct Clicks {
    int vertical = 0;
    int horizontal = 0;
    friend bool operator==(const Clicks&, const Clicks&) = default;
  };

  Clicks add(std::int32_t dx, std::int32_t dy);

 private:
  static int take(std::int64_t& pixels);

  std::int64_t vertical_ = 0;
  std::int64_t horizontal_ = 0;
};

}  // namespace orva::x11
