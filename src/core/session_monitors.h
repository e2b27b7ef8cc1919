#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/session_environment.h"
#include "core/session_input.h"
#include "platform/dispatch/repeating_timer.h"
#include "platform/dispatch/serial_queue.h"
#include "protocol/host_message.h"

namespace orva {

// What runs beside a logged-in phone's stream until the session ends: the pointer's place on the
// streamed display, the watch that ends a session whose phone went silent, the clipboard shared
// both ways and the display kept awake. The pointer and the watch run on the session queue; the
// clipboard and the display's power belong to the desktop's event loop, the main queue.
class SessionMonitors : public std::enable_shared_from_this<SessionMonitors> {
 public:
  // What the monitors ask of their session, on the session queue.
  struct Outlet {
    std::function<void(const HostMessage&)> send;
    // The phone went silent: the connection closes without a word.
    std::function<void()> closeSilently;
  };

  // Clipboard texts this large or larger stay on this computer.
  static constexpr std::size_t kMaxClipboardBytes = 1'000'000;

  static std::shared_ptr<SessionMonitors> make(SerialQueueRef queue,
                                               const SessionEnvironment& environment,
                                               std::shared_ptr<SessionInput> input, Outlet outlet);

  // The pasteboard's text when it may go to the phone: plain text, not empty, not too large, and
  // not marked as secret or transient. Main queue.
  static std::optional<std::string> shareableClipboardText(Pasteboard& pasteboard);

  void start();
  // Stops every monitor and lets the display sleep again; nothing is sent from then on.
  void stop();

  // Any frame from the phone is a sign of life, even one that does not decode.
  void phoneSpoke() { silentTicks_ = 0; }
  // The phone shows a new picture, or the display moved: it hears where the pointer is again.
  void forgetPointer() { lastCursor_ = {-1, -1}; }
  // The phone's clipboard, written to the desktop's; `paste` then pastes it.
  void setClipboard(std::string text, bool paste);

 private:
  SessionMonitors(SerialQueueRef queue, const SessionEnvironment& environment,
                  std::shared_ptr<SessionInput> input, Outlet outlet);

  void startCursorMonitor();
  void pollCursor();
  void startPhoneWatch();
  void phoneWatchTick();
  void startClipboardMonitor();
  void checkClipboard();
  void sendClipboard(std::optional<std::string> text);
  void typePaste();
  void holdDisplayAwake();

  const SerialQueueRef queue_;
  const QueueRef mainQueue_;
  const std::shared_ptr<Pasteboard> pasteboard_;
  const std::shared_ptr<DisplaySleepBlocker> displaySleep_;
  const std::shared_ptr<SessionInput> input_;
  const Outlet outlet_;
  bool stopped_ = false;

  // On the session queue.
  SessionEnvironment::PointerLocation pointerLocation_;
  RepeatingTimerRef cursorTimer_;
  InputInjector::Point lastCursor_{-1, -1};
  int silentTicks_ = 0;  // seconds in a row without any frame from the phone
  RepeatingTimerRef watchTimer_;
  // On the main queue.
  RepeatingTimerRef clipboardTimer_;
  std::int64_t lastChangeCount_ = 0;
  std::uint32_t sleepAssertion_ = 0;
};

}  // namespace orva
