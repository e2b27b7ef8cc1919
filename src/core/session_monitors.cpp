#include "core/session_monitors.h"

#include <cmath>

#include "core/clipboard_policy.h"
#include "platform/log/logger.h"

namespace orva {

namespace {

using namespace std::chrono_literals;

const Logger kMonitorsLog(LogCategory::session);

constexpr Duration kCursorInterval = 33ms;
// A pointer that moved no more than this either way has not moved.
constexpr double kCursorSlack = 0.5;
constexpr Duration kWatchInterval = 1s;
constexpr int kSilentSecondsBeforeClose = 60;
constexpr Duration kClipboardInterval = 1s;
// Gives the application in front time to see the new clipboard before it is asked to paste.
constexpr Duration kPasteDelay = 60ms;
constexpr const char* kAwakeReason = "ORVA remote session";

}  // namespace

std::shared_ptr<SessionMonitors> SessionMonitors::make(SerialQueueRef queue,
                                                       const SessionEnvironment& environment,
                                                       std::shared_ptr<SessionInput> input,
                                                       Outlet outlet) {
  return std::shared_ptr<SessionMonitors>(
      new SessionMonitors(std::move(queue), environment, std::move(input), std::move(outlet)));
}

SessionMonitors::SessionMonitors(SerialQueueRef queue, const SessionEnvironment& environment,
                                 std::shared_ptr<SessionInput> input, Outlet outlet)
    : queue_(std::move(queue)),
      mainQueue_(environment.mainQueue),
      pasteboard_(environment.pasteboard),
      displaySleep_(environment.displaySleep),
      input_(std::move(input)),
      outlet_(std::move(outlet)) {
  if (environment.desktop) pointerLocation_ = environment.desktop->pointer();
}

// --- start and stop ---

void SessionMonitors::start() {
  if (mainQueue_) {
    // Held strongly: the stop's release, posted later to the same queue, must find the hold.
    mainQueue_->async([self = shared_from_this()] {
      self->holdDisplayAwake();
      self->startClipboardMonitor();
    });
  }
  startCursorMonitor();
  startPhoneWatch();
}

void SessionMonitors::stop() {
  stopped_ = true;
  for (auto* timer : {&cursorTimer_, &watchTimer_}) {
    if (*timer) (*timer)->cancel();
    timer->reset();
  }
  pointerLocation_ = nullptr;
  if (!mainQueue_) return;
  mainQueue_->async([self = shared_from_this()] {
    if (self->clipboardTimer_) self->clipboardTimer_->cancel();
    self->clipboardTimer_.reset();
    if (self->sleepAssertion_ != 0 && self->displaySleep_) {
      self->displaySleep_->release(self->sleepAssertion_);
    }
    self->sleepAssertion_ = 0;
  });
}

// --- the pointer ---

void SessionMonitors::startCursorMonitor() {
  if (!pointerLocation_) return;
  cursorTimer_ =
      RepeatingTimer::start(queue_, Duration::zero(), kCursorInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->pollCursor();
      });
}

void SessionMonitors::pollCursor() {
  const auto location = pointerLocation_();
  if (!location) return;
  if (std::abs(location->x - lastCursor_.x) <= kCursorSlack &&
      std::abs(location->y - lastCursor_.y) <= kCursorSlack) {
    return;
  }
  // Remembered even outside the streamed display, so coming back counts as a move.
  lastCursor_ = *location;
  const x11::ScreenRect* bounds = input_->displayBounds();
  if (!bounds || bounds->empty()) return;
  const bool inside = location->x >= bounds->x && location->y >= bounds->y &&
                      location->x < static_cast<double>(bounds->right()) &&
                      location->y < static_cast<double>(bounds->bottom());
  if (!inside) return;
  outlet_.send(host::Cursor{
      .x = static_cast<float>((location->x - bounds->x) / bounds->width),
      .y = static_cast<float>((location->y - bounds->y) / bounds->height),
  });
}

// --- the phone's signs of life ---

void SessionMonitors::startPhoneWatch() {
  if (watchTimer_) return;
  watchTimer_ =
      RepeatingTimer::start(queue_, kWatchInterval, kWatchInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->phoneWatchTick();
      });
}

void SessionMonitors::phoneWatchTick() {
  if (stopped_) return;
  silentTicks_ += 1;
  if (silentTicks_ < kSilentSecondsBeforeClose) return;
  kMonitorsLog.notice("nothing from the phone for {} s: closing", kSilentSecondsBeforeClose);
  watchTimer_->cancel();
  watchTimer_.reset();
  outlet_.closeSilently();
}

// --- the clipboard ---

std::optional<std::string> SessionMonitors::shareableClipboardText(Pasteboard& pasteboard) {
  if (!ClipboardPolicy::mayLeaveTheMac(pasteboard.types())) return std::nullopt;
  auto text = pasteboard.plainText();
  if (!text || text->empty() || text->size() >= kMaxClipboardBytes) return std::nullopt;
  return text;
}

// The phone hears the clipboard as it is at login, then every change.
void SessionMonitors::startClipboardMonitor() {
  if (!pasteboard_) return;
  lastChangeCount_ = pasteboard_->changeCount();
  sendClipboard(shareableClipboardText(*pasteboard_));
  clipboardTimer_ = RepeatingTimer::start(mainQueue_, kClipboardInterval, kClipboardInterval,
                                          [weak = weak_from_this()] {
                                            if (auto self = weak.lock()) self->checkClipboard();
                                          });
}

void SessionMonitors::checkClipboard() {
  const std::int64_t count = pasteboard_->changeCount();
  if (count == lastChangeCount_) return;
  lastChangeCount_ = count;
  sendClipboard(shareableClipboardText(*pasteboard_));
}

void SessionMonitors::sendClipboard(std::optional<std::string> text) {
  if (!text) return;
  queue_->async([self = shared_from_this(), text = std::move(*text)]() mutable {
    if (!self->stopped_) self->outlet_.send(host::Clipboard{std::move(text)});
  });
}

void SessionMonitors::setClipboard(std::string text, bool paste) {
  if (!mainQueue_ || !pasteboard_) return;
  mainQueue_->async([self = shared_from_this(), text = std::move(text), paste] {
    self->pasteboard_->setPlainText(text, false);
    // The phone's own text is not sent back to it.
    self->lastChangeCount_ = self->pasteboard_->changeCount();
    if (!paste) return;
    // Counted from the write, so the paste never picks up what was there before.
    self->queue_->asyncAfter(kPasteDelay, [weak = self->weak_from_this()] {
      if (auto monitors = weak.lock()) monitors->typePaste();
    });
  });
}

void SessionMonitors::typePaste() {
  if (!stopped_) input_->paste();
}

// --- the display ---

void SessionMonitors::holdDisplayAwake() {
  if (!displaySleep_) return;
  // Wakes a display that already dimmed; the hold below only keeps it from sleeping.
  displaySleep_->declareUserActivity(kAwakeReason);
  if (sleepAssertion_ != 0) return;
  sleepAssertion_ = displaySleep_->preventDisplaySleep(kAwakeReason);
}

}  // namespace orva
