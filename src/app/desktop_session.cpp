#include "app/desktop_session.h"

#include <utility>

namespace orva::DesktopSession {

HostSession::Environment environment(std::shared_ptr<Clock> clock,
                                     X11Desktop::SoundMaker makeSound) {
  HostSession::Environment environment;
  environment.clock = clock;
  environment.desktop = std::make_shared<X11Desktop>(std::move(clock), std::move(makeSound));
  return environment;
}

}  // namespace orva::DesktopSession
