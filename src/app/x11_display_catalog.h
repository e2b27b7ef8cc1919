#pragma once

#include "core/display_catalog.h"

namespace orva::X11DisplayCatalog {

// The X screen's monitors as they are now: named after what the monitor itself reports, else
// its connector; the primary monitor is the main display.
DisplayCatalog::LoadResult load();

}  // namespace orva::X11DisplayCatalog
