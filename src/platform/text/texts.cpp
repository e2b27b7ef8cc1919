/*
 * Reads a tab-separated translation table into a map and answers each text from it, falling back
 * to the key itself. Loading takes the language from the environment and the table from beside the
 * executable. Formatting looks the whole pattern up first and puts the arguments in afterwards.
 * When the executable's path or the table cannot be read, the result is an empty table rather than
 * an error, and lookups return their keys.
 */
#include "platform/text/texts.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace orva {
namespace {

// Works in a single pass, so the output of one escape is never read as the start of another: a
// doubled backslash before "n" gives a backslash and an "n". An unknown escape and a backslash at
// the very end stay as written.
std::string unescape(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      result += text[i];
      continue;
    }
    switch (text[++i]) {
      case 't': result += '\t'; break;
      case 'n': result += '\n'; break;
      case '\\': result += '\\'; break;
      default:
        result += '\\';
        result += text[i];
        break;
    }
  }
  return result;
}

std::string argumentText(const Texts::Argument& argument) {
  if (const auto* text = std::get_if<std::string_view>(&argument)) return std::string(*text);
  return std::to_string(std::get<std::int64_t>(argument));
}

struct Placeholder {
  size_t length = 0;               // 0: the text after '%' is not a placeholder
  std::optional<size_t> position;  // from "n$", counted from 0
};

// Reads the placeholder that starts just past a '%': an optional "n$", then "@", "lld" or "u"
// (an unsigned integer, filled like "lld").
Placeholder readPlaceholder(std::string_view rest) {
  Placeholder placeholder;
  size_t cursor = 0;
  size_t position = 0;
  // A number without "$" right after it, or position 0, leaves the cursor at 0, and the digits
  // then match no placeholder. For "2$lld" the number ends at index 1, so the cursor becomes 2,
  // the position 1 and the length 5.
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), position);
  if (error == std::errc() && end < rest.data() + rest.size() && *end == '$' && position > 0) {
    cursor = static_cast<size_t>(end - rest.data()) + 1;
    placeholder.position = position - 1;
  }
  if (rest.substr(cursor).starts_with("@")) placeholder.length = cursor + 1;
  if (rest.substr(cursor).starts_with("lld")) placeholder.length = cursor + 3;
  if (rest.substr(cursor).starts_with("u")) placeholder.length = cursor + 1;
  return placeholder;
}

}  // namespace

Texts Texts::parse(std::string_view table) {
  std::map<std::string, std::string, std::less<>> entries;
  std::istringstream lines{std::string(table)};
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line.front() == '#') continue;
    // The first raw tab separates, so a tab inside a key has to be escaped. A repeated key keeps
    // its last text.
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    entries.insert_or_assign(unescape(std::string_view(line).substr(0, tab)),
                             unescape(std::string_view(line).substr(tab + 1)));
  }
  return Texts(std::move(entries));
}

Texts Texts::load(const std::filesystem::path& resources, std::string_view language) {
  std::ifstream file(resources / "i18n" / (std::string(language) + ".tsv"), std::ios::binary);
  if (!file) return Texts();
  std::stringstream contents;
  contents << file.rdbuf();
  Texts texts = parse(contents.str());
  texts.language_ = std::string(language);
  return texts;
}

std::string Texts::userLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string_view locale(value);
    // "ko_KR.UTF-8" is cut to "ko". "C.UTF-8" becomes "C", which ends the search without asking
    // the later variables.
    locale = locale.substr(0, locale.find_first_of("_.@"));
    if (locale == "C" || locale == "POSIX") break;
    return std::string(locale);
  }
  return "ko";
}

const Texts& Texts::shared() {
  static const Texts texts = [] {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return Texts();
    return load(executable.parent_path() / "resources", userLanguage());
  }();
  return texts;
}

std::string Texts::lookup(std::string_view key) const {
  const auto found = table_.find(key);
  return found == table_.end() ? std::string(key) : found->second;
}

std::string Texts::format(std::string_view key, const std::vector<Argument>& arguments) const {
  return fill(lookup(key), arguments);
}

std::string Texts::fill(std::string_view format, const std::vector<Argument>& arguments) {
  std::string result;
  size_t nextArgument = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      result += format[i];
      continue;
    }
    if (format[i + 1] == '%') {
      result += '%';
      ++i;
      continue;
    }
    const auto placeholder = readPlaceholder(format.substr(i + 1));
    if (placeholder.length == 0) {
      result += '%';
      continue;
    }
    // A numbered placeholder does not advance the running count: "%2$@ %@" with a and b gives "b
    // a". One whose argument is missing is dropped from the result.
    const size_t position = placeholder.position ? *placeholder.position : nextArgument++;
    if (position < arguments.size()) result += argumentText(arguments[position]);
    // Stops on the placeholder's last character; the loop's own step moves past it.
    i += placeholder.length;
  }
  return result;
}

}  // namespace orva
