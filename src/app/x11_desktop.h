#pragma once

#include <functional>
#include <memory>

#include "core/desktop_environment.h"
#include "platform/dispatch/clock.h"

namespace orva {

// The desktop of the environment's X server as a phone's session meets it: its displays and
// their power saving, synthetic input (XTest) and the desktop's actions, the pointer, and the
// screen stream through X11 capture and libavcodec. The sound is the sound server's, through the
// capture maker it is given (none: the phone gets no sound).
class X11Desktop final : public DesktopEnvironment {
 public:
  using SoundMaker = std::function<std::shared_ptr<AudioCapture>()>;

  X11Desktop(std::shared_ptr<Clock> clock, SoundMaker makeSound);

  DisplayWake::Probes displays() override;
  std::shared_ptr<InputInjector> input() override;
  bool inputAllowed() override;
  std::unique_ptr<SystemShortcuts> shortcuts() override;
  std::shared_ptr<StreamPipeline> stream() override;
  std::shared_ptr<AudioCapture> sound() override;
  PointerLocation pointer() override;

 private:
  std::shared_ptr<Clock> clock_;
  SoundMaker makeSound_;
};

}  // namespace orva
