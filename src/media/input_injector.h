#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/x11/input_events.h"
#include "platform/x11/screen_rect.h"
#include "protocol/message_enums.h"

namespace orva {

// Turns one session's pointer, button, key and scroll requests into desktop input. It maps the
// phone's normalised points into the streamed display, keeps its own pointer position, counts
// clicks, remembers every button and key it pressed so that all of them can be let go when the
// session ends, tracks the modifier keys held, and turns fractional scroll deltas into
// whole-pixel scrolls with the phases of the phone's gesture and glide.
//
// The phone's modifier flags ride on each request, while on X a modifier is a key that is down:
// a request whose flags name a modifier that is not held presses that modifier's key just around
// its own event. Command becomes Control (the desktop's shortcut modifier), option Alt; caps lock
// and fn have no counterpart as flags and are left out.
//
// Confined to the session's queue.
class InputInjector {
 public:
  // A position in root window pixels, fractions allowed.
  struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
  };

  // Two clicks of the same button closer than this (and quick enough) make a double click.
  static constexpr double kClickSlop = 8;
  // A pointer the phone has left alone this long is wherever the desktop's own mouse put it.
  static constexpr double kPointerRest = 0.25;

  // Reads the desktop's double-click interval, the screen and the pointer's position.
  InputInjector(std::shared_ptr<x11::InputEvents> events, std::shared_ptr<Clock> clock);
  // Lets go of whatever the phone still holds, so that quitting leaves no key or button down.
  ~InputInjector();
  InputInjector(const InputInjector&) = delete;
  InputInjector& operator=(const InputInjector&) = delete;

  // The phone's point (0..1 each way, (0, 0) the top left) in the streamed display; the far
  // edges map to its last column and row.
  Point point(float x, float y) const;
  // Moves the pointer; a held button drags.
  void move(Point to);
  void button(MouseButton button, bool down, Point at, ModifierFlags modifiers);
  // A repeat of a key this injector holds adds nothing: the X server repeats held keys itself.
  void key(std::uint16_t code, bool down, ModifierFlags modifiers, bool autorepeat);
  void scroll(float dx, float dy, ScrollPhase phase);
  void momentumScroll(double dx, double dy, MomentumPhase phase);
  // Lets go of every button and key this injector holds and closes an open scroll gesture.
  void releaseAll();
  // The pointer position to use for events that carry none.
  Point currentLocation();

  const x11::ScreenRect& displayBounds() const { return displayBounds_; }
  // Set at each stream start to the bounds of the streamed display.
  void setDisplayBounds(const x11::ScreenRect& bounds) { displayBounds_ = bounds; }
  ModifierFlags heldModifiers() const { return heldModifiers_; }
  // The click count of the last button press: 2 for the second click of a double click.
  int clickCount() const { return clickCount_; }

  // For typing text, which goes to the desktop directly and leaves this bookkeeping alone.
  x11::InputEvents& events() { return *events_; }
  // Lets go of the modifier keys the phone holds, for text to be typed as written whatever
  // modifier the phone holds; the keys let go, for pressAgain() once the text is typed.
  std::vector<std::uint8_t> liftHeldModifiers();
  void pressAgain(const std::vector<std::uint8_t>& keycodes);

 private:
  struct Remainder {
    double x = 0;
    double y = 0;
  };
  struct Whole {
    std::int32_t x = 0;
    std::int32_t y = 0;
  };

  // The whole pixels of the remainder, taken out of it; nothing while both are short of one.
  static std::optional<Whole> takeWhole(Remainder& remainder);

  double now() const;
  std::optional<std::uint8_t> keycodeFor(std::span<const std::uint32_t> keysyms);
  std::optional<std::uint8_t> keycodeToPost(std::uint16_t code, bool down);
  std::vector<std::uint8_t> pressMissingModifiers(ModifierFlags wanted);
  void releaseModifiers(const std::vector<std::uint8_t>& keycodes);
  unsigned heldRoles() const;
  void countClick(MouseButton button, Point at);
  void postButton(MouseButton button, bool down, ModifierFlags modifiers);
  void postKey(std::uint16_t code, bool down, ModifierFlags modifiers);
  void closeGesture(bool cancelled);
  void postScroll(const x11::PixelScroll& scroll);

  const std::shared_ptr<x11::InputEvents> events_;
  const std::shared_ptr<Clock> clock_;

  std::set<MouseButton> buttons_;
  // Each key the phone holds, by its Mac code, with the X key pressed for it.
  std::map<std::uint16_t, std::uint8_t> pressedKeys_;
  ModifierFlags heldModifiers_;
  Point location_;
  Remainder scrollRemainder_;
  Remainder momentumRemainder_;
  bool momentumBeganPosted_ = false;
  bool scrollGestureOpen_ = false;
  bool scrollBeganPosted_ = false;
  double lastInjectedMove_ = 0;
  int clickCount_ = 0;
  double lastClickTime_ = 0;
  Point lastClickPoint_;
  MouseButton lastClickButton_ = MouseButton::left;
  double doubleClickInterval_ = 0;
  x11::ScreenRect displayBounds_;
};

}  // namespace orva
