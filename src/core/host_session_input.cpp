// The phone's pointer, keys, text, scrolling, flings and system actions, on the session queue.
// Input goes nowhere until the phone has logged in and the session has made its injector.
#include "core/host_session.h"
#include "media/mac_key.h"
#include "media/text_typing.h"

namespace orva {

void HostSession::mouseButton(const client::MouseButtonEvent& event) {
  if (!injector_) return;
  stopMomentum();
  injector_->button(event.button, event.down, injector_->point(event.x, event.y), event.modifiers);
}

void HostSession::key(const client::Key& event) {
  if (!injector_) return;
  // Reaching for a modifier ends a glide, as touching the trackpad would.
  if (MacKey::modifierFlag(event.code)) stopMomentum();
  injector_->key(event.code, event.down, event.modifiers, false);
}

void HostSession::scroll(const client::Scroll& event) {
  if (!injector_) return;
  if (flings_.noteScroll(event.phase)) stopMomentum();
  injector_->scroll(event.dx, event.dy, event.phase);
}

void HostSession::fling(const client::ScrollMomentum& event) {
  if (!injector_) return;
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

void HostSession::action(const client::Action& event) {
  stopMomentum();
  if (shortcuts_) shortcuts_->perform(event.action);
}

void HostSession::typeText(const client::Text& event) {
  if (injector_) TextTyping(*injector_).type(event.text);
}

ScrollMomentum* HostSession::momentum() {
  if (!momentum_ && injector_) momentum_ = ScrollMomentum::make(queue_, injector_);
  return momentum_.get();
}

void HostSession::stopMomentum() {
  if (momentum_) momentum_->stop();
}

}  // namespace orva
