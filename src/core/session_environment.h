#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/desktop_environment.h"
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

// What a phone's session needs to know of the rest of the program. Every part is optional: a
// session without it goes without what it gives.
struct SessionEnvironment {
  std::shared_ptr<Clock> clock = systemClock();
  // Whether this computer updates its own app, so an outdated app is about to be replaced.
  std::function<bool()> macUpdatesItself = [] { return false; };
  // Where a person gets the current computer app.
  std::string downloadPage;
  // The desktop the phone meets: its displays, input, shortcuts, stream, sound and pointer.
  // None: a session without a desktop streams nothing, takes no input and plays no sound.
  std::shared_ptr<DesktopEnvironment> desktop;
  // Silences the speakers while a phone plays the sound.
  std::shared_ptr<MacSpeakerMute> speakers;
  // The desktop's event loop, where the clipboard and the display's power are met; none shares
  // no clipboard and leaves the display free to sleep.
  QueueRef mainQueue;
  // The clipboard shared with a logged-in phone; none shares nothing either way.
  std::shared_ptr<Pasteboard> pasteboard;
  // Keeps the display awake while a phone watches it; none lets it sleep.
  std::shared_ptr<DisplaySleepBlocker> displaySleep;
  using PointerLocation = DesktopEnvironment::PointerLocation;
  // Where the display configuration's changes are announced ("ORVADisplaysChanged"), and the
  // watch that announces them, started on the main queue by the first login; without them a
  // stream does not follow a display that moved or changed.
  std::shared_ptr<NotificationBus> bus;
  std::shared_ptr<DisplayWatch> displayWatch;
  // Gives the desktop the phone's shape while it watches and puts it back; shared by every
  // session, which registers with it by its id. None: screen fit is unsupported here.
  std::shared_ptr<ScreenFitter> screenFitter;
};

}  // namespace orva
