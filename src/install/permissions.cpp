#include "install/permissions.h"

#include "platform/log/logger.h"
#include "platform/x11/desktop_access.h"

namespace orva::Permissions {

bool screenCaptureAllowed() { return x11::DesktopAccess::canCapture(); }

bool accessibilityTrusted() { return x11::DesktopAccess::canPostInput(); }

void openPrivacyPane(Permission missing) {
  static const Logger log(LogCategory::install);
  switch (missing) {
    case Permission::screenCapture:
      log.error("the X display cannot be read: the screen cannot be shared");
      return;
    case Permission::accessibility:
      log.error("the X display offers no synthetic input (XTEST): the phone cannot control it");
      return;
  }
}

}  // namespace orva::Permissions
