#pragma once

#include <string>

#include "panel/model/mac_menu_state.h"
#include "platform/text/texts.h"

namespace orva {

// What the connection card says is being sent, and what became of the computer's sound.
std::string soundLine(const MacMenuState& state, const Texts& texts);

}  // namespace orva
