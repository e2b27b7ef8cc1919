#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "install/app_mover.h"
#include "install/copy_quitting.h"
#include "platform/text/texts.h"

namespace orva {

class AppMoveAlert;
class Settings;

// The offer to move a copy that runs from a guarded folder (Downloads, the desktop, another
// disk) into an applications folder: asked once per build and place, and on consent the copy is
// moved, the copies running from the new place are asked to quit, and the program restarts from
// there.
class AppMoveOffering {
 public:
  // What the offer uses of the machine and the session.
  struct Parts {
    std::optional<std::filesystem::path> bundle;
    std::filesystem::path home;
    std::int64_t build = 0;
    bool developerID = false;
    AppMover::Folders folders;
    AppMover::RelocateParts relocate;
    const Texts* texts = nullptr;
    // Whether the program starts at login right now.
    std::function<bool()> loginItemOn;
    // Lists the desktop's menu entry for the copy at the given place.
    std::function<void(const std::filesystem::path&)> registerApp;
    // Asks the other copies running from the given place to quit, and waits for them.
    std::function<void(const std::filesystem::path&)> quitCopies;
    // Starts the copy at the given place once this process has ended; whether that was arranged.
    std::function<bool(const std::filesystem::path&)> openAfterExit;
    // Ends the program the normal way.
    std::function<void()> terminate;
  };

  // The whole offer, on the main thread; true when the program restarts from the new place and
  // is terminating.
  static bool offerIfNeeded(Settings& settings, AppMoveAlert& alert, Parts parts);

  // The copies of the program running from `bundle` besides this process, asked to quit
  // (CopyQuitting) with `quitting`, whose wait keeps the main loop turning in 0.1 s slices.
  static void quitCopies(const std::filesystem::path& bundle, const CopyQuitting::Parts& quitting);

  // Writes the user's menu entry, $XDG_DATA_HOME/applications/orva-host.desktop, to start the
  // launcher of the copy at `bundle`; whether it was written.
  static bool registerApplication(const std::filesystem::path& bundle);
  // The entry's file.
  static std::filesystem::path applicationEntryFile();
};

}  // namespace orva
