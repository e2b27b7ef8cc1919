#include "remote/place_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

#include "platform/bytes.h"
#include "protocol/unicode_text.h"

namespace orva::PlaceName {
namespace {

// Zero-width and bidirectional controls, dropped whatever a Unicode table says of them: they
// could hide or reorder what the name shows.
bool isInvisibleControl(UChar32 c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool isDropped(UChar32 c) {
  const auto category = u_charType(c);
  return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR || isInvisibleControl(c);
}

std::vector<UChar32> codePoints(std::string_view text) {
  std::vector<UChar32> points;
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t offset = 0;
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(data, offset, length, c);
    points.push_back(c);
  }
  return points;
}

std::string utf8Of(const std::vector<UChar32>& points, std::size_t first, std::size_t end) {
  std::string text;
  for (std::size_t i = first; i < end; ++i) {
    char unit[U8_MAX_LENGTH];
    int32_t length = 0;
    UBool failed = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(unit), length, U8_MAX_LENGTH, points[i], failed);
    if (!failed) text.append(unit, static_cast<std::size_t>(length));
  }
  return text;
}

}  // namespace

std::optional<std::string> clean(std::string_view name) {
  // Broken UTF-8 stands as U+FFFD, so what is left is always text.
  const std::string text = UnicodeText::decodeLenient(viewOf(name));
  std::vector<UChar32> kept;
  for (const UChar32 c : codePoints(text)) {
    if (!isDropped(c)) kept.push_back(c);
  }
  std::size_t first = 0;
  std::size_t end = kept.size();
  while (first < end && u_isUWhiteSpace(kept[first])) ++first;
  while (end > first && u_isUWhiteSpace(kept[end - 1])) --end;
  if (first == end) return std::nullopt;
  return UnicodeText::prefixCharacters(utf8Of(kept, first, end), kLongest);
}

}  // namespace orva::PlaceName
