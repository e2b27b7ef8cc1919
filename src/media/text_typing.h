#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "media/input_injector.h"

namespace orva {

// Types the phone's text on the desktop, character by character: a character that a key of the
// current keyboard map gives (with Shift at most) is typed on that key; any other character goes
// through a spare key lent the character's keysym for the moment. The phone's held modifiers take
// no part, and the injector's record of held keys is left alone.
class TextTyping {
 public:
  explicit TextTyping(InputInjector& injector) : injector_(injector) {}

  void type(std::string_view text);

  // The keysym X knows a character by: Latin-1 characters are their own keysyms, every other
  // one is 0x01000000 plus its code point; line breaks and tabs are the Return and Tab keys.
  // Nothing for other control characters.
  static std::optional<std::uint32_t> keysymFor(char32_t character);

 private:
  void typeKeysym(std::uint32_t keysym);
  bool typeOnKey(const x11::KeyPosition& position);

  InputInjector& injector_;
};

}  // namespace orva
