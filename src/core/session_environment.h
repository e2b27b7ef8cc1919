#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/display_wake.h"
#include "displays/display_watch.h"
#include "displays/screen_fitter.h"
#include "media/audio_capture.h"
#include "media/input_injector.h"
#include "media/mac_speaker_mute.h"
#include "media/stream_pipeline.h"
#include "media/system_shortcuts.h"
#include "platform/clipboard/pasteboard.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/power/display_sleep_blocker.h"

namespace orva {

// What a phone's session needs to know of the rest of the program. Every desktop part is
// optional: a session without it goes without what it gives.
struct SessionEnvironment {
  std::shared_ptr<Clock> clock = systemClock();
  // Whether this computer updates its own app, so an outdated app is about to be replaced.
  std::function<bool()> macUpdatesItself = [] { return false; };
  // Where a person gets the current computer app.
  std::string downloadPage;
  // The desktop's displays, for waiting until one can be streamed; without them the session
  // streams nothing.
  DisplayWake::Probes displays;
  // The desktop input of a logged-in phone; none leaves input messages unanswered.
  std::function<std::shared_ptr<InputInjector>()> makeInjector;
  // The system actions of a logged-in phone; none leaves them undone.
  std::function<std::unique_ptr<SystemShortcuts>()> makeShortcuts;
  // Whether this program may post input and capture the screen, for the log line of a login.
  std::function<bool()> inputAllowed = [] { return true; };
  // The sound capture of a session that streams sound; none leaves the phone without sound.
  std::function<std::shared_ptr<AudioCapture>()> makeAudio;
  // Silences the speakers while a phone plays the sound.
  std::shared_ptr<MacSpeakerMute> speakers;
  // The desktop's event loop, where the clipboard and the display's power are met; none shares
  // no clipboard and leaves the display free to sleep.
  QueueRef mainQueue;
  // The clipboard shared with a logged-in phone; none shares nothing either way.
  std::shared_ptr<Pasteboard> pasteboard;
  // Keeps the display awake while a phone watches it; none lets it sleep.
  std::shared_ptr<DisplaySleepBlocker> displaySleep;
  // Where the desktop's pointer is, in root window pixels, read on the session queue.
  using PointerLocation = std::function<std::optional<InputInjector::Point>()>;
  // Makes each session a reader of its own, let go when the session stops (a reader keeps the
  // X server telling it of every pointer motion); none tells the phone nothing of the pointer.
  std::function<PointerLocation()> makePointerLocation;
  // Where the display configuration's changes are announced ("ORVADisplaysChanged"), and the
  // watch that announces them, started on the main queue by the first login; without them a
  // stream does not follow a display that moved or changed.
  std::shared_ptr<NotificationBus> bus;
  std::shared_ptr<DisplayWatch> displayWatch;
  // Gives the desktop the phone's shape while it watches and puts it back; shared by every
  // session, which registers with it by its id. None: screen fit is unsupported here.
  std::shared_ptr<ScreenFitter> screenFitter;
  // The screen stream's back end; none has no screen, so every stream fails to start.
  std::function<std::shared_ptr<StreamPipeline>()> makePipeline;
};

}  // namespace orva
