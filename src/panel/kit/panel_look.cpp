#include "panel/kit/panel_look.h"

namespace orva {

const MacMenuPalette& PanelLook::palette() const {
  // Looked up on each call, so a newly chosen scheme shows at the next paint.
  return scheme_ ? MacMenuPalette::forScheme(*scheme_) : MacMenuPalette::dark();
}

}  // namespace orva
