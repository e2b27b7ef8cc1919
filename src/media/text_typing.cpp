#include "media/text_typing.h"

#include <vector>

#include "media/mac_key.h"

namespace orva {
namespace {

constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kTab = 0xff09;
constexpr std::uint32_t kUnicodeKeysyms = 0x01000000;
constexpr char32_t kReplacement = 0xFFFD;

// The length of the UTF-8 sequence a lead byte opens; 0 for a byte that opens none.
int sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

// The code point of the sequence at the start of `text`, or nothing when it is malformed.
std::optional<char32_t> decodeOne(std::string_view text, int length) {
  if (length == 0 || text.size() < static_cast<std::size_t>(length)) return std::nullopt;
  constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t point = static_cast<unsigned char>(text[0]) & kLeadBits[length];
  for (int k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[static_cast<std::size_t>(k)]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (next & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
  if (point < kSmallest[length] || surrogate || point > 0x10FFFF) return std::nullopt;
  return point;
}

// The code points of UTF-8 text; each malformed byte becomes U+FFFD.
std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> points;
  while (!text.empty()) {
    const int length = sequenceLength(static_cast<unsigned char>(text[0]));
    const auto point = decodeOne(text, length);
    points.push_back(point.value_or(kReplacement));
    text.remove_prefix(point ? static_cast<std::size_t>(length) : 1);
  }
  return points;
}

}  // namespace

std::optional<std::uint32_t> TextTyping::keysymFor(char32_t character) {
  if (character == U'\n' || character == U'\r') return kReturn;
  if (character == U'\t') return kTab;
  if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return std::nullopt;
  if (character <= 0xFF) return static_cast<std::uint32_t>(character);
  return kUnicodeKeysyms | static_cast<std::uint32_t>(character);
}

void TextTyping::type(std::string_view text) {
  injector_.withoutHeldModifiers([&] {
    const std::vector<char32_t> points = codePoints(text);
    for (std::size_t i = 0; i < points.size(); ++i) {
      // A Windows line break is one character, and one press of Return.
      if (points[i] == U'\r' && i + 1 < points.size() && points[i + 1] == U'\n') ++i;
      if (auto keysym = keysymFor(points[i])) typeKeysym(*keysym);
    }
    // Gives the spare key back its emptiness, once for the whole text.
    injector_.events().finishTyping();
  });
}

void TextTyping::typeKeysym(std::uint32_t keysym) {
  auto position = injector_.events().findKey(keysym);
  if (position && position->level <= 1 && typeOnKey(*position)) return;
  injector_.events().typeWithoutKey(keysym);
}

bool TextTyping::typeOnKey(const x11::KeyPosition& position) {
  x11::InputEvents& events = injector_.events();
  std::optional<std::uint8_t> shift;
  if (position.level == 1) {
    for (std::uint32_t keysym : MacKey::keysyms(56)) {
      if (auto key = events.findKey(keysym); key && key->level == 0) {
        shift = key->keycode;
        break;
      }
    }
    if (!shift || !events.key(*shift, true)) return false;
  }
  events.key(position.keycode, true);
  events.key(position.keycode, false);
  if (shift) events.key(*shift, false);
  return true;
}

}  // namespace orva
