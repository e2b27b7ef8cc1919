#include "core/session_input.h"

#include "media/mac_key.h"

namespace orva {

namespace {

constexpr std::uint16_t kVKey = 9;

bool contains(const x11::ScreenRect& bounds, const InputInjector::Point& point) {
  return point.x >= bounds.x && point.y >= bounds.y &&
         point.x < static_cast<double>(bounds.right()) &&
         point.y < static_cast<double>(bounds.bottom());
}

}  // namespace

SessionInput::SessionInput(SerialQueueRef queue) : queue_(std::move(queue)) {}

SessionInput::~SessionInput() = default;

void SessionInput::begin(const std::function<std::shared_ptr<InputInjector>()>& makeInjector,
                         const std::function<std::unique_ptr<SystemShortcuts>()>& makeShortcuts,
                         std::function<void(std::string)> notice) {
  if (makeInjector) injector_ = makeInjector();
  if (injector_) typing_ = TextTyping::make(queue_, injector_);
  if (makeShortcuts) shortcuts_ = makeShortcuts();
  if (shortcuts_) shortcuts_->onNotice = std::move(notice);
}

void SessionInput::end() {
  waiting_.clear();
  if (typing_) typing_->cancel();
  stopMomentum();
  if (injector_) injector_->releaseAll();
}

// --- the phone's input ---

void SessionInput::move(const client::MouseMove& event) {
  if (!injector_) return;
  inOrder([this, event] { injector_->move(injector_->point(event.x, event.y)); });
}

void SessionInput::button(const client::MouseButtonEvent& event) {
  if (!injector_) return;
  inOrder([this, event] {
    stopMomentum();
    injector_->button(event.button, event.down, injector_->point(event.x, event.y),
                      event.modifiers);
  });
}

void SessionInput::key(const client::Key& event) {
  if (!injector_) return;
  inOrder([this, event] {
    // Reaching for a modifier ends a glide, as touching the trackpad would.
    if (MacKey::modifierFlag(event.code)) stopMomentum();
    injector_->key(event.code, event.down, event.modifiers, false);
  });
}

void SessionInput::keyRepeat(const client::KeyRepeat& event) {
  if (!injector_) return;
  inOrder([this, event] { injector_->key(event.code, true, event.modifiers, true); });
}

void SessionInput::scroll(const client::Scroll& event) {
  if (!injector_) return;
  inOrder([this, event] {
    if (flings_.noteScroll(event.phase)) stopMomentum();
    injector_->scroll(event.dx, event.dy, event.phase);
  });
}

void SessionInput::fling(const client::ScrollMomentum& event) {
  if (!injector_) return;
  inOrder([this, event] { decideFling(event); });
}

void SessionInput::decideFling(const client::ScrollMomentum& event) {
  const bool modifierHeld = injector_->heldModifiers().raw != 0;
  switch (flings_.decide(event.vx, event.vy, modifierHeld)) {
    case FlingDecision::Outcome::glide:
      if (auto* glide = momentum()) glide->start(event.vx, event.vy);
      break;
    case FlingDecision::Outcome::stopGlide: stopMomentum(); break;
    case FlingDecision::Outcome::endMomentum:
      stopMomentum();
      injector_->momentumScroll(0, 0, MomentumPhase::end);
      break;
  }
}

void SessionInput::action(const client::Action& event) {
  inOrder([this, event] {
    stopMomentum();
    if (shortcuts_) shortcuts_->perform(event.action);
  });
}

void SessionInput::type(const client::Text& event) {
  if (!injector_) return;
  inOrder([this, text = event.text] { typing_->type(text, [this] { textTyped(); }); });
}

void SessionInput::inOrder(std::function<void()> work) {
  if ((typing_ && typing_->busy()) || !waiting_.empty()) {
    waiting_.push_back(std::move(work));
    return;
  }
  work();
}

void SessionInput::textTyped() {
  while (!typing_->busy() && !waiting_.empty()) {
    auto work = std::move(waiting_.front());
    waiting_.pop_front();
    work();
  }
}

void SessionInput::paste() {
  if (!injector_) return;
  inOrder([this] {
    const ModifierFlags command{ModifierFlags::command};
    injector_->key(kVKey, true, command, false);
    injector_->key(kVKey, false, command, false);
  });
}

ScrollMomentum* SessionInput::momentum() {
  if (!momentum_ && injector_) momentum_ = ScrollMomentum::make(queue_, injector_);
  return momentum_.get();
}

void SessionInput::stopMomentum() {
  if (momentum_) momentum_->stop();
}

// --- the streamed display ---

void SessionInput::followDisplay(const CaptureDisplay& display, bool switched) {
  if (!injector_) return;
  const x11::ScreenRect bounds{display.area.x, display.area.y,
                               static_cast<std::int32_t>(display.area.width),
                               static_cast<std::int32_t>(display.area.height)};
  injector_->setDisplayBounds(bounds);
  if (!switched) return;
  if (!contains(bounds, injector_->currentLocation())) {
    injector_->move({bounds.x + bounds.width / 2.0, bounds.y + bounds.height / 2.0});
  }
}

const x11::ScreenRect* SessionInput::displayBounds() const {
  return injector_ ? &injector_->displayBounds() : nullptr;
}

}  // namespace orva
