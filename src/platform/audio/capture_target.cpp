/*
 * Keeps the current sink name and the listeners under one mutex, and passes a real change on to a
 * copy of the listeners.
 */
#include "platform/audio/capture_target.h"

#include <utility>
#include <vector>

namespace orva::audio {

CaptureTarget::CaptureTarget(std::string sink) : sink_(std::move(sink)) {}

std::string CaptureTarget::sink() const {
  std::lock_guard guard(lock_);
  return sink_;
}

void CaptureTarget::set(const std::string& sink) {
  std::vector<Listener> listeners;
  {
    std::lock_guard guard(lock_);
    if (sink == sink_) return;
    sink_ = sink;
    // Copied so that the calls below run unlocked: a listener may then call sink(), watch() or
    // unwatch() here without deadlocking or upsetting the iteration.
    for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (const auto& listener : listeners) listener(sink);
}

std::uint64_t CaptureTarget::watch(Listener listener) {
  std::lock_guard guard(lock_);
  const auto id = nextID_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void CaptureTarget::unwatch(std::uint64_t id) {
  std::lock_guard guard(lock_);
  listeners_.erase(id);
}

}  // namespace orva::audio
