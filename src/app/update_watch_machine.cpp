#include "app/update_watch_machine.h"

#include <string>

#include "install/relaunch_helper.h"
#include "install/update_client.h"
#include "platform/process/detached_launch.h"
#include "platform/process/own_executable.h"
#include "platform/process/process_look.h"
#include "platform/settings/settings.h"

namespace orva::UpdateWatchMachine {

namespace {

// The watch looks for the new copy by this name; a process that cannot read its own path runs
// under the launcher's.
std::string ownExecutableName() {
  const auto executable = ownExecutable();
  if (!executable || executable->filename().empty()) return RelaunchHelper::kProgram;
  return executable->filename().string();
}

}  // namespace

UpdateWatch::Machine thisMachine() {
  return {
      .isAlive = ProcessLook::isAlive,
      .allPIDs = ProcessLook::allPIDs,
      .executableOf = ProcessLook::executableOf,
      .launch = DetachedLaunch::start,
      .trust = &UpdateClient::trust(),
      .swap = {},
      .settingsFile = Settings::defaultFile(),
      .ownPID = ownProcessId(),
      .executableName = ownExecutableName(),
  };
}

}  // namespace orva::UpdateWatchMachine
