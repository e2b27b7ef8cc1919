#include "protocol/unicode_text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

#include "platform/check.h"

namespace orva::UnicodeText {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Making a break iterator loads ICU's rules; each thread keeps one.
icu::BreakIterator& characterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    check(U_SUCCESS(status) && made, "ICU character break iterator unavailable");
    return made;
  }();
  return *breaks;
}

}  // namespace

std::string decodeLenient(ByteView bytes) {
  std::string text;
  text.reserve(bytes.size());
  const auto* data = bytes.data();
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t offset = 0;
  while (offset < length) {
    const int32_t start = offset;
    UChar32 c;
    // U8_NEXT consumes exactly the maximal subpart of an ill-formed sequence and reports it as
    // a negative value.
    U8_NEXT(data, offset, length, c);
    if (c < 0) {
      text += kReplacementCharacter;
    } else {
      text.append(reinterpret_cast<const char*>(data + start), static_cast<size_t>(offset - start));
    }
  }
  return text;
}

std::string prefixCharacters(std::string_view text, std::size_t characters) {
  // Every character takes at least one byte: a text that short needs no segmentation.
  if (text.size() <= characters) return std::string(text);

  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  check(U_SUCCESS(status), "utext_openUTF8 failed");
  auto& breaks = characterBreaks();
  breaks.setText(utext, status);
  check(U_SUCCESS(status), "BreakIterator::setText failed");

  int32_t end = breaks.first();
  for (std::size_t counted = 0; counted < characters; ++counted) {
    const int32_t next = breaks.next();
    if (next == icu::BreakIterator::DONE) {
      end = static_cast<int32_t>(text.size());
      break;
    }
    end = next;
  }
  utext_close(utext);
  return std::string(text.substr(0, static_cast<size_t>(end)));
}

std::string uppercased(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toUpper(icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> result;
  if (text.empty()) return result;

  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  check(U_SUCCESS(status), "utext_openUTF8 failed");
  auto& breaks = characterBreaks();
  breaks.setText(utext, status);
  check(U_SUCCESS(status), "BreakIterator::setText failed");

  // Over UTF-8 text the break positions are byte offsets.
  int32_t start = breaks.first();
  for (int32_t end = breaks.next(); end != icu::BreakIterator::DONE; end = breaks.next()) {
    result.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    start = end;
  }
  utext_close(utext);
  return result;
}

bool isWhiteSpace(std::string_view character) {
  if (character.empty()) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(character.data());
  const auto length = static_cast<int32_t>(character.size());
  int32_t offset = 0;
  UChar32 first;
  U8_NEXT(data, offset, length, first);
  return first >= 0 && u_isUWhiteSpace(first);
}

}  // namespace orva::UnicodeText
