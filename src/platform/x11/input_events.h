#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/x11/screen_rect.h"

namespace orva::x11 {

// Where a keysym sits in the keyboard map: the key and the shift level that gives it.
struct KeyPosition {
  std::uint8_t keycode = 0;
  // 0 without modifiers, 1 with Shift; 2 and above need more than Shift (AltGr, another group).
  int level = 0;

  friend bool operator==(const KeyPosition&, const KeyPosition&) = default;
};

// One scroll of whole pixels. The phases say which touch gesture and which glide the pixels
// belong to; X has no such notion, so they travel only for whoever records the events.
struct PixelScroll {
  std::int32_t dx = 0;  // positive: towards the left edge of the content
  std::int32_t dy = 0;  // positive: towards the top of the content
  // 1 began, 2 changed, 4 ended, 8 cancelled, 128 may begin; 0 outside a gesture.
  int scrollPhase = 0;
  // 1 begin, 2 continue, 3 end; 0 outside a glide.
  int momentumPhase = 0;

  friend bool operator==(const PixelScroll&, const PixelScroll&) = default;
};

// The synthetic input of one phone, as the X server is to see it: pointer motion and buttons,
// keys by keycode, scrolling and the keyboard map that turns keysyms into keys. Used from one
// thread at a time. Every call returns false (or nothing) when the event could not be made, for
// example while no X server can be reached.
class InputEvents {
 public:
  virtual ~InputEvents() = default;

  // The whole X screen, in root window pixels.
  virtual std::optional<ScreenRect> screenBounds() = 0;
  // Where the pointer is now.
  virtual std::optional<ScreenPoint> pointer() = 0;
  // How close two clicks must follow each other to count as a double click on this desktop.
  virtual std::chrono::milliseconds doubleClickInterval() = 0;

  virtual bool moveTo(ScreenPoint point) = 0;
  // X button numbers: 1 left, 2 middle, 3 right.
  virtual bool button(int button, bool down) = 0;
  virtual bool scroll(const PixelScroll& scroll) = 0;

  // The key that gives `keysym` in the current keyboard map, at its lowest level.
  virtual std::optional<KeyPosition> findKey(std::uint32_t keysym) = 0;
  virtual bool key(std::uint8_t keycode, bool down) = 0;

  // Types a keysym that no key gives: a spare key is given the keysym for the moment, pressed
  // and released. The spare key keeps it until finishTyping(), so a text of many such
  // characters changes the map once per character and is put back once at the end.
  virtual bool typeWithoutKey(std::uint32_t keysym) = 0;
  virtual void finishTyping() = 0;
};

}  // namespace orva::x11
