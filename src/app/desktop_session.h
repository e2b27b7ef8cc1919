#pragma once

#include <memory>

#include "app/x11_desktop.h"
#include "core/host_session.h"
#include "platform/dispatch/clock.h"

namespace orva::DesktopSession {

// The environment every session meets in the application: the X server's desktop, with the
// sound of `makeSound` (none: no sound). The rest (the speakers, clipboard, display sleep, the
// display watch and screen fit) the application adds.
HostSession::Environment environment(std::shared_ptr<Clock> clock,
                                     X11Desktop::SoundMaker makeSound = {});

}  // namespace orva::DesktopSession
