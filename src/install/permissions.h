#pragma once

#include "core/permission.h"

namespace orva {

// What the desktop lets the host do: read the screen, post input.
namespace Permissions {

// The X display can be captured.
bool screenCaptureAllowed();
// Synthetic input (XTEST) is available.
bool accessibilityTrusted();
// There is no settings pane that grants these on X11: the X server decides. The log says what is
// missing, for whoever runs the host.
void openPrivacyPane(Permission missing);

}  // namespace Permissions
}  // namespace orva
