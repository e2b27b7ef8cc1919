/*
 * Scans the application's own sources for string literals with Hangul and fails with a list of
 * those the English table leaves unchanged. A small scanner, stringLiterals, walks the text once,
 * hands ordinary literals to readQuoted and keeps the line number for the report; hasHangul then
 * decodes the UTF-8 to pick out the Korean ones. The first two tests try the scanner and the
 * Hangul check on samples, because a literal they overlooked would let the last test pass without
 * notice.
 */
#include <gmock/gmock.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/texts.h"

namespace orva {
namespace {

using testing::ElementsAre;

// A string literal of a source file, adjacent literals joined as the compiler joins them.
struct Literal {
  std::string text;  // escapes resolved, UTF-8
  // Counted from 1. For joined literals it is the line of the first piece.
  int line;          // where it starts
};

bool isIdentifierCharacter(char c) {
  // The cast matters: bytes of UTF-8 text can be negative as char, and isalnum is undefined for
  // such values.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Appends one code point as one to four bytes: the lead byte tells the length and each further
// byte carries six bits. U+D55C takes the three-byte branch and becomes ED 95 9C.
void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Reads the source from `at` (on the opening quote) to the closing quote, resolving escapes;
// leaves `at` after the closing quote.
std::string readQuoted(std::string_view source, std::size_t& at, int& line) {
  std::string text;
  // Steps over the opening quote, which would otherwise end the loop at once.
  ++at;
  while (at < source.size() && source[at] != '"') {
    const char c = source[at++];
    if (c == '\n') ++line;  // not valid C++, but it must not lose the count
    // A backslash that is the very last character has nothing to escape and is kept as it is.
    if (c != '\\' || at >= source.size()) {
      text += c;
      continue;
    }
    const char escaped = source[at++];
    // Reads at most maxDigits hex digits and moves `at` past them, stopping early at the first
    // other character.
    const auto readHex = [&](std::size_t maxDigits) {
      char32_t code = 0;
      for (std::size_t digits = 0; digits < maxDigits && at < source.size() &&
                                   std::isxdigit(static_cast<unsigned char>(source[at])) != 0;
           ++digits) {
        const char digit =
            static_cast<char>(std::tolower(static_cast<unsigned char>(source[at++])));
        // For EA, e gives 14 and a gives 10, so the code is 14 * 16 + 10 = 234.
        code = code * 16 + static_cast<char32_t>(digit <= '9' ? digit - '0' : digit - 'a' + 10);
      }
      return code;
    };
    switch (escaped) {
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case 'r': text += '\r'; break;
      case 'a': text += '\a'; break;
      case 'b': text += '\b'; break;
      case 'f': text += '\f'; break;
      case 'v': text += '\v'; break;
      case 'x': text += static_cast<char>(readHex(8)); break;
      case 'u': appendUtf8(text, readHex(4)); break;
      case 'U': appendUtf8(text, readHex(8)); break;
      // Adds nothing to the text, but the newline still counts, or later literals would be
      // reported on the wrong line.
      case '\n': ++line; break;  // a line continued
      default:
        if (escaped >= '0' && escaped <= '7') {
          // Octal takes up to three digits, the first of which is already read: \101 gives 1, then
          // 8, then 65, the letter A. \0 comes through here too.
          int code = escaped - '0';
          for (int digits = 1;
               digits < 3 && at < source.size() && source[at] >= '0' && source[at] <= '7';
               ++digits) {
            code = code * 8 + (source[at++] - '0');
          }
          text += static_cast<char>(code);
        } else {
          text += escaped;  // \\ \" \' \?
        }
    }
  }
  // If the quote was never closed, this leaves `at` one past the end, so callers must test with <
  // and not with !=.
  ++at;
  return text;
}

// The string literals of C++ source, outside comments and character literals.
std::vector<Literal> stringLiterals(std::string_view source) {
  std::vector<Literal> literals;
  bool joinsPrevious = false;  // nothing but blanks and comments since the last literal
  int line = 1;
  std::size_t at = 0;
  while (at < source.size()) {
    const char c = source[at];
    if (c == '\n') {
      // joinsPrevious is left alone here, as with blanks and comments, so literals on successive
      // lines still join.
      ++line;
      ++at;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++at;
      continue;
    }
    if (source.substr(at, 2) == "//") {
      while (at < source.size() && source[at] != '\n') ++at;
      continue;
    }
    if (source.substr(at, 2) == "/*") {
      const std::size_t end = source.find("*/", at + 2);
      const std::size_t stop = end == std::string_view::npos ? source.size() : end + 2;
      // The comment is skipped in one jump, so its newlines have to be counted here.
      for (std::size_t i = at; i < stop; ++i) line += source[i] == '\n' ? 1 : 0;
      at = stop;
      continue;
    }
    if (c == '"') {
      // Saved first, because reading the literal can move line forward.
      const int startLine = line;
      std::string text;
      // R"delimiter( ... )delimiter": no escapes inside.
      if (at > 0 && source[at - 1] == 'R') {
        const std::size_t open = source.find('(', at);
        // The closing mark repeats the delimiter: for R"x( it is )x", so a quote or a bracket
        // inside the text does not end it.
        const std::string close = ")" + std::string(source.substr(at + 1, open - at - 1)) + "\"";
        const std::size_t end = source.find(close, open);
        text = std::string(source.substr(open + 1, end - open - 1));
        for (const char inside : text) line += inside == '\n' ? 1 : 0;
        at = end + close.size();
      } else {
        text = readQuoted(source, at, line);
      }
      if (joinsPrevious) {
        // The earlier entry grows and keeps its own line. The table is asked for the whole
        // sentence, not for its pieces.
        literals.back().text += text;
      } else {
        literals.push_back({text, startLine});
      }
      joinsPrevious = true;
      continue;
    }
    // A literal's prefix (u8, L, R...) sits right before its quote: not a break between two.
    if (isIdentifierCharacter(c)) {
      const std::size_t start = at;
      while (at < source.size() && isIdentifierCharacter(source[at])) ++at;
      const std::string_view word = source.substr(start, at - start);
      // Needs both the quote directly behind the word and a known prefix. Another word, such as a
      // macro's name, separates two literals.
      const bool prefix =
          at < source.size() && source[at] == '"' &&
          (word == "u8" || word == "u" || word == "U" || word == "L" || word == "R" ||
           word == "u8R" || word == "uR" || word == "UR" || word == "LR");
      if (!prefix) joinsPrevious = false;
      // A digit separator (1'000) is no character literal.
      while (std::isdigit(static_cast<unsigned char>(word.front())) != 0 && at < source.size() &&
             source[at] == '\'' && at + 1 < source.size() &&
             isIdentifierCharacter(source[at + 1])) {
        // Goes past the separator and the digits behind it. 1'000'000 takes two rounds; without
        // them the quote would open a character literal and hide the code after it.
        ++at;
        while (at < source.size() && isIdentifierCharacter(source[at])) ++at;
      }
      continue;
    }
    // Punctuation ends a run, so the two arguments of call("하나", "둘") stay separate literals.
    joinsPrevious = false;
    if (c == '\'') {
      // Skips the content so that '"' does not open a string. A backslash takes its next character
      // along, so '\'' does not end too early.
      ++at;
      while (at < source.size() && source[at] != '\'') at += source[at] == '\\' ? 2 : 1;
    }
    // Passes the closing quote of a character literal or, for other punctuation, the character
    // itself.
    ++at;
  }
  return literals;
}

// Hangul syllables and every block of Hangul letters (jamo).
bool isHangul(char32_t code) {
  return (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0x1100 && code <= 0x11FF) ||
         (code >= 0x3130 && code <= 0x318F) || (code >= 0xA960 && code <= 0xA97F) ||
         (code >= 0xD7B0 && code <= 0xD7FF);
}

bool hasHangul(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length of the character. It is at least 1, so the loop moves on even
    // over malformed bytes.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Keeps the payload bits of the lead byte: five, four or three for lengths of two, three and
    // four.
    char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
      // Each further byte adds six bits: E1 84 80 gives 1, then 0x44, then 0x1100.
      code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    if (isHangul(code)) return true;
    at += length;
  }
  return false;
}

std::string readFile(const std::filesystem::path& path) {
  // Binary mode hands over the bytes unchanged. A file that cannot be opened yields an empty
  // string and so no literals.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

// Drops the line numbers so that the scanner's test can compare plain strings.
std::vector<std::string> texts(const std::vector<Literal>& literals) {
  std::vector<std::string> found;
  for (const auto& literal : literals) found.push_back(literal.text);
  return found;
}

TEST(SourceLiteralsTest, FindsWhatTheCompilerSeesAsStrings) {
  EXPECT_THAT(texts(stringLiterals(R"src(
    // "이 줄은 주석" is a comment
    /* "여러 줄
        주석" */ auto a = "첫째";
    auto b = "둘째 " "이어짐";  /* joined */
    auto c = "셋째 "  // across a line
             u8"이어짐";
    auto d = '"'; auto e = 1'000'000; auto f = "\"따옴표\" \\ 탭\t끝";
    auto g = R"x(날 "그대로")x";
    call("하나", "둘");
  )src")),
              ElementsAre("첫째", "둘째 이어짐", "셋째 이어짐", "\"따옴표\" \\ 탭\t끝",
                          "날 \"그대로\"", "하나", "둘"));
  // The backslashes are doubled so that the scanner meets the escapes itself. One syllable comes
  // from a code point and one from three raw bytes, and both must end up as UTF-8.
  EXPECT_THAT(texts(stringLiterals("auto x = \"\\uD55C\\xEA\\xB8\\x80\";")),
              ElementsAre("\xED\x95\x9C\xEA\xB8\x80"));
}

TEST(SourceLiteralsTest, HangulIsFoundInSyllablesAndLetters) {
  EXPECT_TRUE(hasHangul("복사"));
  EXPECT_TRUE(hasHangul("%lld자 이상"));
  EXPECT_TRUE(hasHangul("\xE1\x84\x80"));  // U+1100, a leading consonant
  EXPECT_TRUE(hasHangul("\xE3\x84\xB1"));  // U+3131, ㄱ
  EXPECT_FALSE(hasHangul("Wi-Fi · 5:00 …"));
  // Ideographs are three bytes long like the syllables, but lie outside the Hangul ranges.
  EXPECT_FALSE(hasHangul("日本語"));
}

// Every Korean text of the panel and the tray, and of the application around them, is a key of
// the English table, so an English desktop never shows one untranslated.
TEST(PanelTextsTest, EveryKoreanTextOfTheMenuHasItsEnglishLine) {
  const Texts english = Texts::load(ORVA_RESOURCES_DIR, "en");
  const std::filesystem::path source(ORVA_SOURCE_DIR);
  // The loop skips folders that do not exist, so a wrong source path has to stop the test here.
  ASSERT_TRUE(std::filesystem::is_directory(source / "panel")) << source / "panel";

  std::vector<std::string> missing;
  int korean = 0;
  for (const char* folder : {"panel", "menu", "app"}) {
    if (!std::filesystem::is_directory(source / folder)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source / folder)) {
      const auto extension = entry.path().extension();
      if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
      for (const auto& literal : stringLiterals(readFile(entry.path()))) {
        if (!hasHangul(literal.text)) continue;
        ++korean;
        // A text that comes back unchanged counts as missing, which includes an entry whose
        // English equals its Korean key.
        if (english.lookup(literal.text) != literal.text) continue;
        // Gives the path relative to the source folder, the line and the text, which is enough to
        // find the literal.
        missing.push_back(std::filesystem::relative(entry.path(), source).string() + ":" +
                          std::to_string(literal.line) + ": " + literal.text);
      }
    }
  }
  // Without this, a scan that found nothing would leave the list empty and pass.
  EXPECT_GT(korean, 0) << "no Korean text found: the scan itself is broken";
  // The misses are gathered and reported together, so one run shows all the lines still to be
  // added.
  std::string list;
  for (const auto& text : missing) list += "\n  " + text;
  EXPECT_TRUE(missing.empty()) << missing.size() << " Korean texts with no line in en.tsv:" << list;
}

}  // namespace
}  // namespace orva
