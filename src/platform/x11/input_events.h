#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

  // The key that gives `keysym` in the current keyboard map while the active keyboard group
  // (layout) is in force; level 2 and above when that group does not give it with Shift at most.
  virtual std::optional<KeyPosition> findKey(std::uint32_t keysym) = 0;
  virtual bool key(std::uint8_t keycode, bool down) = 0;

  // For characters that no key gives: spare keys, which give nothing, are lent the keysyms, one
  // key each, all in one go. The keys lent come back in the order of `keysyms`, fewer when
  // there are not enough spare keys (none without any). They keep their keysyms until the next
  // lendKeys() or finishTyping(), and findKey() never offers them.
  virtual std::vector<std::uint8_t> lendKeys(std::span<const std::uint32_t> keysyms) = 0;
  // Returns once the server has taken in every event sent so far.
  virtual void awaitServer() = 0;
  // Asks the server to tell when it has taken in every event sent so far, without waiting; then
  // caughtUp() says whether it has told so (true while nothing is asked). A long text keeps no
  // more than that much ahead of the server, so no send ever waits for it.
  virtual void askCaughtUp() = 0;
  virtual bool caughtUp() = 0;
  // Applications read the keyboard map again when told it changed, and read keys with the map
  // they hold: lent keys are pressed only this long after being lent, and lent again only this
  // long after their presses reached the server.
  virtual std::chrono::milliseconds remapSettle() const = 0;
  // Gives the lent keys their emptiness back.
  virtual void finishTyping() = 0;
};

}  // namespace orva::x11
