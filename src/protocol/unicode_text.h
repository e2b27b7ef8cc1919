#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"

namespace orva {

// The Unicode rules for texts that arrive from the phone or are compared with what a person typed.
namespace UnicodeText {

// The bytes as UTF-8, with each ill-formed sequence (its maximal subpart) replaced by U+FFFD.
std::string decodeLenient(ByteView bytes);

// The first `characters` user-perceived characters (extended grapheme clusters) of a UTF-8
// text: a flag or a family emoji counts as one, however many bytes it takes.
std::string prefixCharacters(std::string_view text, std::size_t characters);

// Full Unicode upper-casing, independent of the user's locale ("ß" becomes "SS").
std::string uppercased(std::string_view text);

// The user-perceived characters (extended grapheme clusters) of a UTF-8 text, in order; each view
// points into `text`.
std::vector<std::string_view> characters(std::string_view text);

// Whether a character (one grapheme cluster) is white space: its first code point has the
// Unicode White_Space property, so a no-break space, U+3000 and "\r\n" all count.
bool isWhiteSpace(std::string_view character);

}  // namespace UnicodeText
}  // namespace orva
