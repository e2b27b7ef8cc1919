// What runs beside a logged-in phone's stream until the session ends: the pointer's place on the
// streamed display, the watch that ends a session whose phone went silent, the clipboard shared
// both ways and the display kept awake. The pointer and the watch run on the session queue; the
// clipboard and the display's power belong to the desktop's event loop, the main queue.
#include <cmath>

#include "core/clipboard_policy.h"
#include "core/host_session.h"
#include "platform/log/logger.h"

namespace orva {

namespace {

using namespace std::chrono_literals;

const Logger kLog(LogCategory::session);

constexpr Duration kCursorInterval = 33ms;
// A pointer that moved no more than this either way has not moved.
constexpr double kCursorSlack = 0.5;
constexpr Duration kWatchInterval = 1s;
constexpr int kSilentSecondsBeforeClose = 60;
constexpr Duration kClipboardInterval = 1s;
// Gives the application in front time to see the new clipboard before it is asked to paste.
constexpr Duration kPasteDelay = 60ms;
constexpr std::uint16_t kVKey = 9;
constexpr const char* kAwakeReason = "ORVA remote session";

}  // namespace

// --- start and stop ---

void HostSession::startMonitors() {
  if (environment_.mainQueue) {
    // Held strongly: the teardown's release, posted later to the same queue, must find the hold.
    environment_.mainQueue->async([self = shared_from_this()] {
      self->holdDisplayAwake();
      self->startClipboardMonitor();
    });
  }
  startCursorMonitor();
  startPhoneWatch();
}

void HostSession::stopMonitors() {
  for (auto* timer : {&cursorTimer_, &watchTimer_}) {
    if (*timer) (*timer)->cancel();
    timer->reset();
  }
  if (!environment_.mainQueue) return;
  environment_.mainQueue->async([self = shared_from_this()] {
    if (self->clipboardTimer_) self->clipboardTimer_->cancel();
    self->clipboardTimer_.reset();
    if (self->sleepAssertion_ != 0 && self->environment_.displaySleep) {
      self->environment_.displaySleep->release(self->sleepAssertion_);
    }
    self->sleepAssertion_ = 0;
  });
}

// --- the pointer ---

void HostSession::startCursorMonitor() {
  if (!environment_.pointerLocation) return;
  cursorTimer_ =
      RepeatingTimer::start(queue_, Duration::zero(), kCursorInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->pollCursor();
      });
}

void HostSession::pollCursor() {
  const auto location = environment_.pointerLocation();
  if (!location) return;
  if (std::abs(location->x - lastCursor_.x) <= kCursorSlack &&
      std::abs(location->y - lastCursor_.y) <= kCursorSlack) {
    return;
  }
  // Remembered even outside the streamed display, so coming back counts as a move.
  lastCursor_ = *location;
  if (!injector_) return;
  const x11::ScreenRect& bounds = injector_->displayBounds();
  if (bounds.empty()) return;
  const bool inside = location->x >= bounds.x && location->y >= bounds.y &&
                      location->x < static_cast<double>(bounds.right()) &&
                      location->y < static_cast<double>(bounds.bottom());
  if (!inside) return;
  sendNow(host::Cursor{
      .x = static_cast<float>((location->x - bounds.x) / bounds.width),
      .y = static_cast<float>((location->y - bounds.y) / bounds.height),
  });
}

// --- the phone's signs of life ---

void HostSession::startPhoneWatch() {
  if (watchTimer_) return;
  watchTimer_ =
      RepeatingTimer::start(queue_, kWatchInterval, kWatchInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->phoneWatchTick();
      });
}

void HostSession::phoneWatchTick() {
  if (closed_) return;
  phoneWatch_.silentTicks += 1;
  if (phoneWatch_.silentTicks < kSilentSecondsBeforeClose) return;
  kLog.notice("nothing from the phone for {} s: closing", kSilentSecondsBeforeClose);
  watchTimer_->cancel();
  watchTimer_.reset();
  closeOnQueue(std::nullopt);
}

// --- the clipboard ---

std::optional<std::string> HostSession::shareableClipboardText(Pasteboard& pasteboard) {
  if (!ClipboardPolicy::mayLeaveTheMac(pasteboard.types())) return std::nullopt;
  auto text = pasteboard.plainText();
  if (!text || text->empty() || text->size() >= kMaxClipboardBytes) return std::nullopt;
  return text;
}

// The phone hears the clipboard as it is at login, then every change.
void HostSession::startClipboardMonitor() {
  if (!environment_.pasteboard) return;
  lastChangeCount_ = environment_.pasteboard->changeCount();
  sendClipboard(shareableClipboardText(*environment_.pasteboard));
  clipboardTimer_ = RepeatingTimer::start(environment_.mainQueue, kClipboardInterval,
                                          kClipboardInterval, [weak = weak_from_this()] {
                                            if (auto self = weak.lock()) self->checkClipboard();
                                          });
}

void HostSession::checkClipboard() {
  auto& pasteboard = *environment_.pasteboard;
  const std::int64_t count = pasteboard.changeCount();
  if (count == lastChangeCount_) return;
  lastChangeCount_ = count;
  sendClipboard(shareableClipboardText(pasteboard));
}

void HostSession::sendClipboard(std::optional<std::string> text) {
  if (!text) return;
  queue_->async([self = shared_from_this(), text = std::move(*text)]() mutable {
    if (!self->closed_) self->sendNow(host::Clipboard{std::move(text)});
  });
}

void HostSession::setClipboard(std::string text, bool paste) {
  if (!environment_.mainQueue || !environment_.pasteboard) return;
  environment_.mainQueue->async([self = shared_from_this(), text = std::move(text), paste] {
    auto& pasteboard = *self->environment_.pasteboard;
    pasteboard.setPlainText(text, false);
    // The phone's own text is not sent back to it.
    self->lastChangeCount_ = pasteboard.changeCount();
    if (!paste) return;
    // Counted from the write, so the paste never picks up what was there before.
    self->queue_->asyncAfter(kPasteDelay, [weak = self->weak_from_this()] {
      if (auto session = weak.lock()) session->typePaste();
    });
  });
}

void HostSession::typePaste() {
  if (closed_ || !injector_) return;
  const ModifierFlags command{ModifierFlags::command};
  injector_->key(kVKey, true, command, false);
  injector_->key(kVKey, false, command, false);
}

// --- the display ---

void HostSession::holdDisplayAwake() {
  const auto& blocker = environment_.displaySleep;
  if (!blocker) return;
  // Wakes a display that already dimmed; the hold below only keeps it from sleeping.
  blocker->declareUserActivity(kAwakeReason);
  if (sleepAssertion_ != 0) return;
  sleepAssertion_ = blocker->preventDisplaySleep(kAwakeReason);
}

}  // namespace orva
