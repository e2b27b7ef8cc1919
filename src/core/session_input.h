#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "media/fling_decision.h"
#include "media/input_injector.h"
#include "media/scroll_momentum.h"
#include "media/system_shortcuts.h"
#include "media/text_typing.h"
#include "platform/dispatch/serial_queue.h"
#include "protocol/client_message.h"
#include "values/capture_display.h"

namespace orva {

// A logged-in phone's hands on the desktop: the pointer, keys, text, scrolling, flings and
// system actions. Nothing happens until begin() has made the injector. Confined to the session
// queue.
//
// Typing a text takes a while (characters without a key wait on the keyboard map); the queue goes
// on meanwhile, and the phone's input that follows the text waits for it, in order.
class SessionInput {
 public:
  explicit SessionInput(SerialQueueRef queue);
  ~SessionInput();
  SessionInput(const SessionInput&) = delete;
  SessionInput& operator=(const SessionInput&) = delete;

  // At login: the desktop is touched only for a phone that logged in. A system action's notice
  // goes to `notice`.
  void begin(const std::function<std::shared_ptr<InputInjector>()>& makeInjector,
             const std::function<std::unique_ptr<SystemShortcuts>()>& makeShortcuts,
             std::function<void(std::string)> notice);
  // Nothing the phone held stays pressed, and no glide runs on; what is still untyped, and the
  // input waiting for it, is dropped.
  void end();

  // --- the phone's input ---
  void move(const client::MouseMove& event);
  void button(const client::MouseButtonEvent& event);
  void key(const client::Key& event);
  void keyRepeat(const client::KeyRepeat& event);
  void scroll(const client::Scroll& event);
  void fling(const client::ScrollMomentum& event);
  void action(const client::Action& event);
  void type(const client::Text& event);
  // Command-V, for a paste the phone asked for.
  void paste();

  // --- the streamed display ---
  // The phone's pointer lives on the streamed display; after a switch the desktop pointer is
  // brought there when it is elsewhere, so the phone sees it.
  void followDisplay(const CaptureDisplay& display, bool switched);
  // The streamed display's place on the desktop; none before login.
  const x11::ScreenRect* displayBounds() const;
  bool active() const { return injector_ != nullptr; }

 private:
  ScrollMomentum* momentum();
  void stopMomentum();
  // Runs `work` now, or after the text being typed and the input already waiting for it.
  void inOrder(std::function<void()> work);
  void decideFling(const client::ScrollMomentum& event);
  void textTyped();

  const SerialQueueRef queue_;
  std::shared_ptr<InputInjector> injector_;
  std::shared_ptr<ScrollMomentum> momentum_;
  std::unique_ptr<SystemShortcuts> shortcuts_;
  FlingDecision flings_;
  std::shared_ptr<TextTyping> typing_;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace orva
