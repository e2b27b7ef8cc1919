#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace orva::audio {

// The sink whose monitor the phone's sound is captured from. That is the host's null sink, where
// the speaker mute routes the computer's sound while a phone listens; but a user who picks
// another output meanwhile takes the sound there, and a capture left on the null sink would hear
// silence. The speaker mute says where the sound plays, the captures follow. Any thread.
class CaptureTarget {
 public:
  using Listener = std::function<void(const std::string& sink)>;

  // Starts on `sink`: the host's null sink.
  explicit CaptureTarget(std::string sink);
  CaptureTarget(const CaptureTarget&) = delete;
  CaptureTarget& operator=(const CaptureTarget&) = delete;

  std::string sink() const;

  // A new sink runs every listener on the caller's thread, with no lock of this object held, so
  // that a listener may talk to the sound server. The same sink again changes nothing.
  void set(const std::string& sink);

  // Registers a listener until unwatch(id). A set() on another thread may still be running it
  // when unwatch returns, so a listener holds what it reaches weakly.
  std::uint64_t watch(Listener listener);
  void unwatch(std::uint64_t id);

 private:
  mutable std::mutex lock_;
  std::string sink_;
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t nextID_ = 1;
};

}  // namespace orva::audio
