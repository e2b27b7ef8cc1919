#pragma once

#include <functional>
#include <memory>

#include "core/desktop_environment.h"
#include "core/session_environment.h"

namespace orva::test {

// A desktop made of the parts a test gives it. A part left unset is the one of the desktop it
// stands on (`base`), and without one it is a part the desktop lacks; input is allowed unless
// the test or the base says otherwise.
class PartsDesktop final : public DesktopEnvironment {
 public:
  std::shared_ptr<DesktopEnvironment> base;
  DisplayWake::Probes displayProbes;
  std::function<std::shared_ptr<InputInjector>()> makeInjector;
  std::function<bool()> inputCheck;
  std::function<std::unique_ptr<SystemShortcuts>()> makeShortcuts;
  std::function<std::shared_ptr<StreamPipeline>()> makePipeline;
  std::function<std::shared_ptr<AudioCapture>()> makeAudio;
  std::function<PointerLocation()> makePointerLocation;

  // The test's desktop of `environment`, put in on first use over the desktop it had.
  static PartsDesktop& in(SessionEnvironment& environment) {
    auto parts = std::dynamic_pointer_cast<PartsDesktop>(environment.desktop);
    if (!parts) {
      parts = std::make_shared<PartsDesktop>();
      parts->base = environment.desktop;
      environment.desktop = parts;
    }
    return *parts;
  }

  DisplayWake::Probes displays() override {
    if (displayProbes.load || !base) return displayProbes;
    return base->displays();
  }
  std::shared_ptr<InputInjector> input() override { return part(makeInjector, &Self::input); }
  bool inputAllowed() override {
    if (inputCheck) return inputCheck();
    return base ? base->inputAllowed() : true;
  }
  std::unique_ptr<SystemShortcuts> shortcuts() override {
    if (makeShortcuts) return makeShortcuts();
    return base ? base->shortcuts() : nullptr;
  }
  std::shared_ptr<StreamPipeline> stream() override { return part(makePipeline, &Self::stream); }
  std::shared_ptr<AudioCapture> sound() override { return part(makeAudio, &Self::sound); }
  PointerLocation pointer() override {
    if (makePointerLocation) return makePointerLocation();
    return base ? base->pointer() : PointerLocation{};
  }

 private:
  using Self = DesktopEnvironment;

  template <class Made>
  Made part(const std::function<Made()>& given, Made (Self::*ofBase)()) {
    if (given) return given();
    return base ? (base.get()->*ofBase)() : nullptr;
  }
};

}  // namespace orva::test
