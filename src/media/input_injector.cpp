/*
 * Posts every request through one shared InputEvents object and records what went down so that it
 * can be let go later. Buttons and keys end in postButton and postKey, which press the modifiers a
 * request lacks, post the event and release those modifiers again. Scroll deltas gather in two
 * remainders, one for the gesture and one for momentum, until takeWhole finds a whole pixel to
 * post. releaseAll sends what is still held back through these same paths, and the destructor
 * calls it.
 */
#include "media/input_injector.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "media/mac_key.h"

namespace orva {
namespace {

// The desktop's modifiers, which the phone's flags are translated into.
enum Role : unsigned { shiftRole = 1, controlRole = 2, altRole = 4 };

// Control and command share one role, so flags naming both ask for a single key. Flags without a
// role add nothing.
unsigned rolesOf(std::uint32_t flags) {
  unsigned roles = 0;
  if (flags & ModifierFlags::shift) roles |= shiftRole;
  if (flags & (ModifierFlags::control | ModifierFlags::command)) roles |= controlRole;
  if (flags & ModifierFlags::option) roles |= altRole;
  return roles;
}

// The Mac modifier key whose keysyms press a role: shift, control, option.
constexpr std::pair<Role, std::uint16_t> kRoleKeys[] = {
    {shiftRole, 56}, {controlRole, 59}, {altRole, 58}};

int xButton(MouseButton button) {
  switch (button) {
    case MouseButton::left: return 1;
    case MouseButton::middle: return 2;
    case MouseButton::right: return 3;
  }
  // Reached only by a value outside the enumeration, which counts as the left button.
  return 1;
}

// The scroll phases X clients never see but the recorded events keep.
constexpr int kPhaseBegan = 1, kPhaseChanged = 2, kPhaseEnded = 4, kPhaseCancelled = 8;
constexpr int kPhaseMayBegin = 128;

}  // namespace

InputInjector::InputInjector(std::shared_ptr<x11::InputEvents> events, std::shared_ptr<Clock> clock)
    : events_(std::move(events)), clock_(std::move(clock)) {
  doubleClickInterval_ = std::chrono::duration<double>(events_->doubleClickInterval()).count();
  displayBounds_ = events_->screenBounds().value_or(x11::ScreenRect{});
  if (auto pointer = events_->pointer()) location_ = {double(pointer->x), double(pointer->y)};
}

// The body runs before the members are destroyed, so events_ and the records of held input are
// still usable here.
InputInjector::~InputInjector() { releaseAll(); }

double InputInjector::now() const {
  return std::chrono::duration<double>(clock_->uptime().time_since_epoch()).count();
}

InputInjector::Point InputInjector::point(float x, float y) const {
  // Clamps to 0..1. A value that is not a number fails the first test, and std::min then returns
  // its first argument, 1.0.
  const auto unit = [](float value) { return value <= 0 ? 0.0 : std::min(1.0, double(value)); };
  const x11::ScreenRect& bounds = displayBounds_;
  // With bounds starting at x 1920 and 1920 wide, 0.5 gives 2880, while 1.0 gives 3840 and is held
  // to the last column, 3839.
  return {std::min(double(bounds.right() - 1), bounds.x + bounds.width * unit(x)),
          std::min(double(bounds.bottom() - 1), bounds.y + bounds.height * unit(y))};
}

void InputInjector::move(Point to) {
  const x11::ScreenPoint pixel{static_cast<std::int32_t>(std::floor(to.x)),
                               static_cast<std::int32_t>(std::floor(to.y))};
  // A refused move changes neither the position nor the time of the last move. An accepted one
  // keeps the fractions that the posted pixel drops.
  if (!events_->moveTo(pixel)) return;
  location_ = to;
  lastInjectedMove_ = now();
}

void InputInjector::button(MouseButton button, bool down, Point at, ModifierFlags modifiers) {
  // The move comes first so that the press or release happens at the requested point.
  if (at != location_) move(at);
  if (down) {
    countClick(button, at);
    buttons_.insert(button);
  } else if (buttons_.erase(button) == 0) {
    // A release without a recorded press posts nothing, though the pointer may already have moved.
    return;
  }
  postButton(button, down, modifiers);
}

void InputInjector::countClick(MouseButton button, Point at) {
  const double time = now();
  // Each press is measured from the one before, not from the first of the series. With an interval
  // of 0.4 s, presses at 10.0, 10.3 and 10.6 on one spot count 1, 2 and 3.
  const bool again = button == lastClickButton_ &&
                     std::hypot(at.x - lastClickPoint_.x, at.y - lastClickPoint_.y) < kClickSlop &&
                     time - lastClickTime_ <= doubleClickInterval_;
  clickCount_ = again ? clickCount_ + 1 : 1;
  lastClickTime_ = time;
  lastClickPoint_ = at;
  lastClickButton_ = button;
}

void InputInjector::postButton(MouseButton button, bool down, ModifierFlags modifiers) {
  // The held flags are joined in because key() notes a modifier even when its key could not be
  // posted. Roles whose key is really down are not pressed twice.
  const auto extra = pressMissingModifiers(ModifierFlags{modifiers.raw | heldModifiers_.raw});
  events_->button(xButton(button), down);
  releaseModifiers(extra);
}

void InputInjector::key(std::uint16_t code, bool down, ModifierFlags modifiers, bool autorepeat) {
  // The X server repeats a held key by itself, as for a keyboard of its own; the phone's
  // repeats on top would double the pace.
  if (autorepeat && pressedKeys_.contains(code)) return;
  if (auto flag = MacKey::modifierFlag(code)) {
    if (down) {
      heldModifiers_.raw |= *flag;
    } else {
      heldModifiers_.raw &= ~*flag;
    }
  }
  postKey(code, down, modifiers);
}

void InputInjector::postKey(std::uint16_t code, bool down, ModifierFlags modifiers) {
  auto keycode = keycodeToPost(code, down);
  // Without a keycode nothing is posted and pressedKeys_ stays as it was.
  if (!keycode) return;
  // A modifier key is itself the change of the modifiers; other keys get the ones they name.
  std::vector<std::uint8_t> extra;
  if (!MacKey::modifierFlag(code)) {
    extra = pressMissingModifiers(ModifierFlags{modifiers.raw | heldModifiers_.raw});
  }
  const bool posted = events_->key(*keycode, down);
  // Released before the result is checked, so a refused key does not leave the extra modifiers
  // down.
  releaseModifiers(extra);
  // After a refused release the key stays recorded, so a later release still finds its keycode.
  if (!posted) return;
  if (down) {
    pressedKeys_[code] = *keycode;
  } else {
    pressedKeys_.erase(code);
  }
}

std::optional<std::uint8_t> InputInjector::keycodeToPost(std::uint16_t code, bool down) {
  // A key goes up where it went down, even if the keyboard map changed in between.
  if (!down) {
    if (auto pressed = pressedKeys_.find(code); pressed != pressedKeys_.end()) {
      return pressed->second;
    }
  }
  // Also reached by a release with no recorded press, which, unlike a button's, is still posted.
  return keycodeFor(MacKey::keysyms(code));
}

std::optional<std::uint8_t> InputInjector::keycodeFor(std::span<const std::uint32_t> keysyms) {
  // The first keysym the keyboard can produce wins, so the order of the list is the order of
  // preference.
  for (std::uint32_t keysym : keysyms) {
    if (auto position = events_->findKey(keysym)) return position->keycode;
  }
  return std::nullopt;
}

// Reads the keys actually posted and not heldModifiers_, which can name a modifier whose key never
// went down.
unsigned InputInjector::heldRoles() const {
  unsigned roles = 0;
  for (const auto& [code, keycode] : pressedKeys_) {
    if (auto flag = MacKey::modifierFlag(code)) roles |= rolesOf(*flag);
  }
  return roles;
}

std::vector<std::uint8_t> InputInjector::pressMissingModifiers(ModifierFlags wanted) {
  // With shift and control wanted (3) and control held (2), 3 & ~2 leaves 1, so only shift is
  // pressed.
  const unsigned missing = rolesOf(wanted.raw) & ~heldRoles();
  std::vector<std::uint8_t> pressed;
  for (const auto& [role, macCode] : kRoleKeys) {
    if (!(missing & role)) continue;
    auto keycode = keycodeFor(MacKey::keysyms(macCode));
    // Only accepted presses are listed, so the caller releases exactly what went down here.
    if (keycode && events_->key(*keycode, true)) pressed.push_back(*keycode);
  }
  return pressed;
}

void InputInjector::releaseModifiers(const std::vector<std::uint8_t>& keycodes) {
  // Released in the reverse of the order they were pressed.
  for (auto keycode = keycodes.rbegin(); keycode != keycodes.rend(); ++keycode) {
    events_->key(*keycode, false);
  }
}

// The lifted keys stay in pressedKeys_, so the list must go to pressAgain() afterwards; until then
// the records call keys held that are up.
std::vector<std::uint8_t> InputInjector::liftHeldModifiers() {
  std::vector<std::uint8_t> lifted;
  for (const auto& [code, keycode] : pressedKeys_) {
    if (MacKey::modifierFlag(code) && events_->key(keycode, false)) lifted.push_back(keycode);
  }
  return lifted;
}

void InputInjector::pressAgain(const std::vector<std::uint8_t>& keycodes) {
  for (std::uint8_t keycode : keycodes) events_->key(keycode, true);
}

std::optional<InputInjector::Whole> InputInjector::takeWhole(Remainder& remainder) {
  // Truncation works towards zero in both directions: a remainder of (2.75, -0.5) yields (2, 0)
  // and keeps (0.75, -0.5).
  const Whole whole{static_cast<std::int32_t>(std::trunc(remainder.x)),
                    static_cast<std::int32_t>(std::trunc(remainder.y))};
  if (whole.x == 0 && whole.y == 0) return std::nullopt;
  remainder.x -= whole.x;
  remainder.y -= whole.y;
  return whole;
}

void InputInjector::scroll(float dx, float dy, ScrollPhase phase) {
  switch (phase) {
    case ScrollPhase::none:
      scrollRemainder_.x += dx;
      scrollRemainder_.y += dy;
      if (auto whole = takeWhole(scrollRemainder_)) postScroll({whole->x, whole->y, 0, 0});
      return;
    case ScrollPhase::mayBegin:
      scrollRemainder_ = {};
      scrollGestureOpen_ = true;
      scrollBeganPosted_ = false;
      postScroll({0, 0, kPhaseMayBegin, 0});
      return;
    case ScrollPhase::began:
    case ScrollPhase::changed:
      scrollGestureOpen_ = true;
      scrollRemainder_.x += dx;
      scrollRemainder_.y += dy;
      if (auto whole = takeWhole(scrollRemainder_)) {
        // The first whole pixel carries the began phase, whichever message completes it. Steps of
        // 0.5 post nothing, then one pixel as began, then nothing, then one pixel as changed.
        postScroll({whole->x, whole->y, scrollBeganPosted_ ? kPhaseChanged : kPhaseBegan, 0});
        scrollBeganPosted_ = true;
      }
      return;
    case ScrollPhase::ended:
    case ScrollPhase::cancelled:
      // An end without an open gesture posts nothing, so a gesture is closed only once.
      if (scrollGestureOpen_) closeGesture(phase == ScrollPhase::cancelled);
      return;
  }
}

void InputInjector::closeGesture(bool cancelled) {
  scrollGestureOpen_ = false;
  // A gesture that never moved a whole pixel never began, so it can only be called off.
  const bool ended = !cancelled && scrollBeganPosted_;
  postScroll({0, 0, ended ? kPhaseEnded : kPhaseCancelled, 0});
  scrollBeganPosted_ = false;
  scrollRemainder_ = {};
}

void InputInjector::momentumScroll(double dx, double dy, MomentumPhase phase) {
  if (phase == MomentumPhase::end) {
    momentumRemainder_ = {};
    momentumBeganPosted_ = false;
    // Posted even when the glide never reached a whole pixel, with no delta and only the momentum
    // phase set.
    postScroll({0, 0, 0, static_cast<int>(MomentumPhase::end)});
    return;
  }
  if (phase == MomentumPhase::begin) {
    momentumBeganPosted_ = false;
    momentumRemainder_ = {};
  }
  momentumRemainder_.x += dx;
  momentumRemainder_.y += dy;
  if (auto whole = takeWhole(momentumRemainder_)) {
    // The phase follows what was already posted, not the one passed in: if the beginning step is
    // short of a pixel, the later step that completes it is posted as begin.
    const MomentumPhase posted =
        momentumBeganPosted_ ? MomentumPhase::continues : MomentumPhase::begin;
    postScroll({whole->x, whole->y, 0, static_cast<int>(posted)});
    momentumBeganPosted_ = true;
  }
}

void InputInjector::postScroll(const x11::PixelScroll& scroll) {
  // Wheel clicks go wherever the pointer is; this keeps the recorded position in step with it.
  currentLocation();
  events_->scroll(scroll);
}

InputInjector::Point InputInjector::currentLocation() {
  // While a button is held the injector trusts its own position, so a drag is not shifted by a
  // reading. Reading does not renew the time, so each call asks again until the next injected
  // move.
  if (now() - lastInjectedMove_ > kPointerRest && buttons_.empty()) {
    if (auto pointer = events_->pointer()) location_ = {double(pointer->x), double(pointer->y)};
  }
  return location_;
}

void InputInjector::releaseAll() {
  if (scrollGestureOpen_) closeGesture(true);
  // Loops over a copy because the body erases from buttons_. Calling postButton directly leaves
  // the pointer where it is.
  for (MouseButton button : std::set<MouseButton>(buttons_)) {
    buttons_.erase(button);
    postButton(button, false, ModifierFlags{});
  }
  // Modifiers last, the way hands let go of a shortcut.
  std::vector<std::uint16_t> keys;
  for (const auto& [code, keycode] : pressedKeys_) {
    if (!MacKey::modifierFlag(code)) keys.push_back(code);
  }
  for (const auto& [code, keycode] : pressedKeys_) {
    if (MacKey::modifierFlag(code)) keys.push_back(code);
  }
  // The codes were collected first because key() erases from pressedKeys_, which would invalidate
  // the iterator of a loop over it.
  for (std::uint16_t code : keys) key(code, false, ModifierFlags{}, false);
  buttons_.clear();
  // Drops even keys whose release was refused, so a second call, such as the destructor's, starts
  // with nothing held.
  pressedKeys_.clear();
  heldModifiers_ = ModifierFlags{};
}

}  // namespace orva
