#pragma once

#include <optional>
#include <vector>

#include "platform/display_services.h"

namespace orva::x11 {

class XConnection;

// The application windows the window manager lists (EWMH _NET_CLIENT_LIST_STACKING), front to
// back, where they show on the screen. Hidden and unmapped windows are left out, and so are the
// desktop's own (_NET_WM_WINDOW_TYPE_DESKTOP); docks and panels come at layer 1, above ordinary
// windows. Nothing without a window manager that keeps the list.
std::optional<std::vector<DisplayServices::Window>> readClientWindows(
    const XConnection& connection);

}  // namespace orva::x11
