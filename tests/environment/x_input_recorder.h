#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/screen_rect.h"

namespace orva::x11::test {

// An X client that sees the desktop input a test makes, the way an application would: a window
// over the whole screen holds the keyboard focus and takes every key, button and motion event,
// and a thread of its own reads the keyboard map again whenever it changes, so that each key is
// read with the keysym it had when it was pressed.
class XInputRecorder {
 public:
  struct Event {
    enum class Kind { keyPress, keyRelease, buttonPress, buttonRelease, motion, clientMessage };
    Kind kind;
    std::uint32_t detail = 0;    // keycode, button, or the client message's type (an atom)
    std::uint32_t keysym = 0;    // keys only: what the key gave, with Shift as the state says
    std::uint16_t state = 0;     // the modifiers and buttons held at the event
    ScreenPoint root;            // where the pointer was
    std::uint32_t data[5] = {};  // client messages only
  };

  // X's modifier and button masks, as found in `state`.
  static constexpr std::uint16_t kShiftMask = 1, kControlMask = 4, kAltMask = 8;
  static constexpr std::uint16_t kButton1Mask = 256;

  // `windowManager` also takes the client messages that ask the window manager for something.
  explicit XInputRecorder(const std::string& displayName, bool windowManager = false);
  ~XInputRecorder();
  XInputRecorder(const XInputRecorder&) = delete;
  XInputRecorder& operator=(const XInputRecorder&) = delete;

  bool ready() const { return ready_; }

  // Waits (two seconds at most) until the recorded events satisfy `done`; the events so far.
  std::vector<Event> waitFor(const std::function<bool(const std::vector<Event>&)>& done);
  // Waits for `count` events of a kind (several kinds when given a list).
  std::vector<Event> waitForCount(std::size_t count, std::vector<Event::Kind> kinds);
  // Gives the events recorded so far and forgets them.
  std::vector<Event> take();

  // The text the key presses among `events` typed, as UTF-8 (Return gives a line feed).
  static std::string textOf(const std::vector<Event>& events);

  // What the server says now: the pointer, whether any key or button is down.
  ScreenPoint pointer() const;
  std::uint16_t pointerButtons() const;
  std::vector<std::uint8_t> keysDown() const;
  // The keycodes that give `keysym` in the server's keyboard map now.
  std::vector<std::uint8_t> keysGiving(std::uint32_t keysym) const;

  // Sets a 32-bit property of the root window, as a window manager or settings daemon would.
  void setRootProperty(const std::string& name, const std::string& type,
                       const std::vector<std::uint32_t>& values);
  std::uint32_t atom(const std::string& name) const;
  // Becomes the desktop's XSETTINGS manager, publishing `settings` as the manager's property.
  void publishDesktopSettings(const std::vector<std::uint8_t>& settings);

 private:
  struct Connection;

  void run();
  void record(Event event);
  std::uint32_t keysymOf(std::uint8_t keycode, std::uint16_t state);
  void readKeyboardMap();

  std::unique_ptr<Connection> x_;
  bool ready_ = false;
  std::uint32_t window_ = 0;
  std::uint32_t stopAtom_ = 0;
  std::thread thread_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::uint8_t firstKeycode_ = 8;
  int perKeycode_ = 0;
  std::vector<std::uint32_t> keysyms_;
};

}  // namespace orva::x11::test
