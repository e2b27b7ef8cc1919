#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/x11/desktop_actions.h"
#include "platform/x11/input_events.h"

namespace orva::test {

// Keysyms the tests type and press.
namespace Keysym {
constexpr std::uint32_t shiftL = 0xffe1, shiftR = 0xffe2, controlL = 0xffe3, controlR = 0xffe4;
constexpr std::uint32_t altL = 0xffe9, altR = 0xffea, returnKey = 0xff0d, tab = 0xff09;
constexpr std::uint32_t up = 0xff52, home = 0xff50;
}  // namespace Keysym

// Records the desktop input it is asked for, one line per event ("key 54 down",
// "button 1 up", "move 960,540", "scroll 0,1 phase 1 momentum 0", "lend 240=0x100ac00",
// "key 240 down" for a lent key, "finish typing"), over a small US keyboard map the test may
// change.
class FakeInputEvents final : public x11::InputEvents {
 public:
  // Keycodes of the map below, as a test names them.
  static constexpr std::uint8_t kShiftL = 50, kShiftR = 62, kControlL = 37, kControlR = 105;
  static constexpr std::uint8_t kFirstSpare = 240;
  static constexpr std::uint8_t kAltL = 64, kReturn = 36, kTab = 23, kUp = 111, kHome = 110;

  FakeInputEvents();

  // The keycode of a letter or digit in the map.
  static std::uint8_t keycodeOf(char character);

  std::optional<x11::ScreenRect> screenBounds() override { return bounds; }
  std::optional<x11::ScreenPoint> pointer() override { return pointerAt; }
  std::chrono::milliseconds doubleClickInterval() override { return clickInterval; }
  bool moveTo(x11::ScreenPoint point) override;
  bool button(int button, bool down) override;
  bool scroll(const x11::PixelScroll& scroll) override;
  std::optional<x11::KeyPosition> findKey(std::uint32_t keysym) override;
  bool key(std::uint8_t keycode, bool down) override;
  // Lends keycodes 240 on, up to `spareKeys` of them, recording "lend 240=0x100ac00 ...".
  std::vector<std::uint8_t> lendKeys(std::span<const std::uint32_t> keysyms) override;
  void awaitServer() override {}
  void askCaughtUp() override {}
  bool caughtUp() override { return true; }
  std::chrono::milliseconds remapSettle() const override { return settle; }
  void finishTyping() override;

  // The events recorded so far, handed over and forgotten.
  std::vector<std::string> take();
  // Only the scrolls recorded so far, handed over; other events are forgotten.
  std::vector<x11::PixelScroll> takeScrolls();

  std::optional<x11::ScreenRect> bounds = x11::ScreenRect{0, 0, 1920, 1080};
  std::optional<x11::ScreenPoint> pointerAt = x11::ScreenPoint{100, 100};
  std::chrono::milliseconds clickInterval{500};
  std::size_t spareKeys = 4;
  std::chrono::milliseconds settle{20};
  // While false, every event fails as if it could not be made.
  bool working = true;
  std::map<std::uint32_t, x11::KeyPosition> keyboard;
  int lookups = 0;  // of keys in the map

 private:
  bool record(std::string line);

  std::vector<std::string> events_;
  std::vector<x11::PixelScroll> scrolls_;
};

// The lines a key's events are recorded as, for the tests' expectations.
inline std::string keyLine(std::uint8_t keycode, bool down) {
  return fmt::format("key {} {}", keycode, down ? "down" : "up");
}
inline std::string letterDown(char letter) {
  return keyLine(FakeInputEvents::keycodeOf(letter), true);
}
inline std::string letterUp(char letter) {
  return keyLine(FakeInputEvents::keycodeOf(letter), false);
}

// Records the desktop actions asked for and answers as the test says.
class FakeDesktopActions final : public x11::DesktopActions {
 public:
  bool toggleShowDesktop() override;
  bool switchWorkspace(int step) override;
  std::optional<std::string> selectNextInputSource() override;

  bool windowManagerSupports = true;
  std::optional<std::string> nextSource;
  std::vector<std::string> calls;
};

}  // namespace orva::test
