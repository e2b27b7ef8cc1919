#include "app/rename_parts.h"

#include <filesystem>
#include <thread>

#include "app/copy_quitting_parts.h"
#include "install/app_move_offering.h"
#include "install/app_mover.h"
#include "install/launch_at_login.h"
#include "install/own_signing_level.h"
#include "install/relaunch_helper.h"
#include "install/running_bundle.h"
#include "install/update_client.h"
#include "install/update_installer.h"
#include "platform/instance_record_folder.h"
#include "platform/process/exclusive_rename.h"
#include "platform/xdg_paths.h"

namespace orva::RenameParts {

namespace fs = std::filesystem;

AppRenamer::Parts thisMachine() {
  return {
      .bundle = RunningBundle::folder(),
      .home = XdgPaths::homeVariable().value_or("/"),
      .trust = &UpdateClient::trust(),
      .developerID = OwnSigningLevel::developerID,
      .loginItemStarts =
          [](const fs::path& bundle) {
            return LaunchAtLogin::enabledFor(bundle / RelaunchHelper::kProgram);
          },
      .pointLoginItemAt =
          [](const fs::path& bundle) {
            // Writing the entry afresh points it at the launcher of the copy at `bundle`.
            LaunchAtLogin::setFor(false, {});
            LaunchAtLogin::setFor(true, bundle / RelaunchHelper::kProgram);
          },
      .registerApp = [](const fs::path& bundle) { AppMoveOffering::registerApplication(bundle); },
      .confirmStarted =
          [] {
            UpdateInstaller::confirmStarted(UpdateClient::startedMarker(),
                                            UpdateInstaller::currentBuild());
          },
      .openAfterExit = UpdateInstaller::openAfterExit,
      .trash = AppMover::trash,
      .renameExclusive = ::orva::renameExclusive,
      .othersRunning =
          [](const fs::path& bundle) {
            return AppRenamer::othersRunning(bundle, InstanceRecordFolder::runtimeFolder(),
                                             ownProcessId());
          },
      .quitting = CopyQuittingParts::thisMachine(
          [](std::chrono::milliseconds slice) { std::this_thread::sleep_for(slice); }),
  };
}

}  // namespace orva::RenameParts
