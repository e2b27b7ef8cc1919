#include "install/permissions.h"

#include "platform/log/logger.h"
#include "platform/x11/desktop_access.h"

namespace orva::Permissions {

bool screenCaptureAllowed() { return x11::DesktopAccess::canCapture(); }

bool accessibilityTrusted() { return x11::DesktopAccess::canPostInput(); }

void openPrivacyPane(const std::string& anchor) {
  static const Logger log(LogCategory::install);
  if (anchor == "Privacy_ScreenCapture") {
    log.error("the X display cannot be read: the screen cannot be shared");
  } else {
    log.error("the X display offers no synthetic input (XTEST): the phone cannot control it");
  }
}

}  // namespace orva::Permissions
