#include "app/move_offer_parts.h"

#include <filesystem>
#include <utility>

#include "app/copy_quitting_parts.h"
#include "app/relocate_parts.h"
#include "install/app_mover.h"
#include "install/launch_at_login.h"
#include "install/own_signing_level.h"
#include "install/running_bundle.h"
#include "install/update_installer.h"
#include "platform/text/texts.h"
#include "platform/xdg_paths.h"

namespace orva::MoveOfferParts {

namespace fs = std::filesystem;

AppMoveOffering::Parts thisMachine(std::function<void(std::chrono::milliseconds)> turnLoop,
                                   std::function<void()> terminate) {
  return {
      .bundle = RunningBundle::folder(),
      .home = XdgPaths::homeVariable().value_or("/"),
      .build = UpdateInstaller::currentBuild(),
      .developerID = OwnSigningLevel::developerID(),
      .folders = AppMover::applicationsFolders(),
      .relocate = RelocateParts::thisMachine(),
      .texts = &Texts::shared(),
      .loginItemOn = [] { return LaunchAtLogin::enabled(); },
      .registerApp = [](const fs::path& bundle) { AppMoveOffering::registerApplication(bundle); },
      .quitCopies = [quitting = CopyQuittingParts::thisMachine(std::move(turnLoop))](
                        const fs::path& bundle) { AppMoveOffering::quitCopies(bundle, quitting); },
      .openAfterExit = UpdateInstaller::openAfterExit,
      .terminate = std::move(terminate),
  };
}

}  // namespace orva::MoveOfferParts
