#include "media/system_shortcuts.h"

#include "platform/log/logger.h"
#include "platform/text/texts.h"

namespace orva {
namespace {

const Logger kShortcutsLog(LogCategory::session);

}  // namespace

void SystemShortcuts::perform(HostAction action) {
  switch (action) {
    case HostAction::showDesktop:
      if (!desktop_->toggleShowDesktop()) notify(Texts::shared().lookup(kShowDesktopOff));
      return;
    case HostAction::spaceLeft:
    case HostAction::spaceRight: {
      const int step = action == HostAction::spaceLeft ? -1 : 1;
      if (!desktop_->switchWorkspace(step)) notify(Texts::shared().lookup(kSpacesOff));
      return;
    }
    case HostAction::nextInputSource:
      if (auto name = desktop_->selectNextInputSource()) {
        notify(Texts::shared().format(kInputSource, {std::string_view(*name)}));
      }
      return;
    case HostAction::missionControl:
    case HostAction::appExpose:
    case HostAction::launchApps:
      kShortcutsLog.info("shortcuts: the desktop offers no call for action {}",
                         static_cast<int>(action));
      notify(Texts::shared().lookup(kNotOnThisDesktop));
      return;
  }
}

void SystemShortcuts::notify(std::string text) const {
  if (onNotice) onNotice(std::move(text));
}

}  // namespace orva
