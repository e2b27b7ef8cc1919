#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/display_wake.h"
#include "media/audio_capture.h"
#include "media/input_injector.h"
#include "media/stream_pipeline.h"
#include "media/system_shortcuts.h"

namespace orva {

// The desktop a phone's session meets, by the roles it plays for the session: its displays, the
// input and the system shortcuts of a logged-in phone, the screen stream, the sound and the
// pointer. The application gives the one it runs on; a part a desktop lacks is none, and the
// session goes without what it gives.
class DesktopEnvironment {
 public:
  // Where the desktop's pointer is, in root window pixels, read on the session queue.
  using PointerLocation = std::function<std::optional<InputInjector::Point>()>;

  virtual ~DesktopEnvironment() = default;

  // The desktop's displays, for waiting until one can be streamed; empty probes stream nothing.
  virtual DisplayWake::Probes displays() = 0;
  // The desktop input of a logged-in phone; none leaves input messages unanswered.
  virtual std::shared_ptr<InputInjector> input() = 0;
  // Whether this program may post input and capture the screen, for the log line of a login.
  virtual bool inputAllowed() = 0;
  // The system actions of a logged-in phone; none leaves them undone.
  virtual std::unique_ptr<SystemShortcuts> shortcuts() = 0;
  // The screen stream's back end; none has no screen, so every stream fails to start.
  virtual std::shared_ptr<StreamPipeline> stream() = 0;
  // The sound capture of a session that streams sound; none leaves the phone without sound.
  virtual std::shared_ptr<AudioCapture> sound() = 0;
  // Each session a reader of its own, let go when the session stops (a reader keeps the desktop
  // telling it of every pointer motion); none tells the phone nothing of the pointer.
  virtual PointerLocation pointer() = 0;
};

}  // namespace orva
