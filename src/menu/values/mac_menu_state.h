#pragma once

namespace orva {

// What the menu-bar panel shows. The host core fills in these values; the panel reads them.
struct MacMenuState {
  // The sound line: whether the phone hears the computer's sound.
  enum class Sound { off, toPhone, unavailable };
};

}  // namespace orva
