#pragma once

#include <memory>

#include "panel/log_export/mac_log_export.h"
#include "panel/model/mac_menu_actions.h"
#include "platform/settings/settings.h"

namespace orva {

// What the panel's actions ask of this desktop: the X server's permissions, the folder of the
// programs started at login, the browser, the ordered quit, the log export and the local
// firewall's settings.
MacMenuActions::Desktop desktopActions(const Settings& settings,
                                       std::shared_ptr<MacLogExport> logExport);

}  // namespace orva
