#pragma once

#include <memory>

#include "core/host_session.h"
#include "platform/dispatch/clock.h"

namespace orva::DesktopSession {

// The desktop every session meets in the application: the X server of the environment (its
// displays, their power saving, the pointer, synthetic input and desktop actions) and the screen
// stream through X11 capture and libavcodec. The rest (sound, clipboard, display sleep, the
// display watch) the application adds.
HostSession::Environment environment(std::shared_ptr<Clock> clock);

}  // namespace orva::DesktopSession
