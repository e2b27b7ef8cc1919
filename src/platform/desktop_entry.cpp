#include "platform/desktop_entry.h"

#include <algorithm>

#include "platform/file_io.h"

namespace orva {
namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";
constexpr std::string_view kBlanks = " \t";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// The escapes of a string value: a backslash, the control characters, and a blank at the start
// (which readers would otherwise drop with the blanks around "=").
std::string escapedValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

// Undoes escapedValue(). Desktop readers refuse a value with any other escape, so it reads as
// missing here too.
std::optional<std::string> unescapedValue(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    if (++i == raw.size()) return std::nullopt;
    switch (raw[i]) {
      case '\\': out += '\\'; break;
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

// Inside double quotes only these four are escaped; any other backslash stands for itself.
bool escapedInQuotes(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

// The command line's own "%%" is one "%".
std::string withoutDoubledPercents(std::string_view argument) {
  std::string out;
  out.reserve(argument.size());
  for (size_t i = 0; i < argument.size(); ++i) {
    out += argument[i];
    if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
  }
  return out;
}

// Splits a command line as desktop readers do: blanks separate arguments, double quotes (with
// their four escapes) and single quotes keep blanks, and a backslash outside quotes takes the
// next character as it is.
std::optional<std::vector<std::string>> splitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inArgument) arguments.push_back(withoutDoubledPercents(current));
      current.clear();
      inArgument = false;
      continue;
    }
    inArgument = true;
    if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && escapedInQuotes(line[i + 1])) ++i;
        current += line[i];
      }
      if (i == line.size()) return std::nullopt;
    } else if (c == '\'') {
      const auto end = line.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      current.append(line.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '\\') {
      if (++i == line.size()) return std::nullopt;
      current += line[i];
    } else {
      current += c;
    }
  }
  if (inArgument) arguments.push_back(withoutDoubledPercents(current));
  return arguments;
}

}  // namespace

void DesktopEntry::set(std::string_view key, std::string value) {
  setRaw(key, escapedValue(value));
}

void DesktopEntry::setRaw(std::string_view key, std::string raw) {
  if (auto* held = rawOf(key)) {
    *held = std::move(raw);
  } else {
    keys_.emplace_back(std::string(key), std::move(raw));
  }
}

const std::string* DesktopEntry::rawOf(std::string_view key) const {
  const auto held = std::find_if(keys_.begin(), keys_.end(),
                                 [key](const auto& entry) { return entry.first == key; });
  return held == keys_.end() ? nullptr : &held->second;
}

std::string* DesktopEntry::rawOf(std::string_view key) {
  return const_cast<std::string*>(std::as_const(*this).rawOf(key));
}

void DesktopEntry::setExec(const std::vector<std::string>& arguments) {
  std::string line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += quoteExecArgument(argument);
  }
  set("Exec", std::move(line));
}

std::optional<std::string> DesktopEntry::value(std::string_view key) const {
  const auto* raw = rawOf(key);
  if (!raw) return std::nullopt;
  return unescapedValue(*raw);
}

std::optional<bool> DesktopEntry::boolean(std::string_view key) const {
  const auto text = value(key);
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

std::optional<std::vector<std::string>> DesktopEntry::execArguments() const {
  const auto line = value("Exec");
  if (!line) return std::nullopt;
  return splitCommandLine(*line);
}

std::string DesktopEntry::text() const {
  std::string out(kGroup);
  out += '\n';
  for (const auto& [key, raw] : keys_) out.append(key).append("=").append(raw).append("\n");
  return out;
}

std::error_code DesktopEntry::write(const std::filesystem::path& file) const {
  return writeFileAtomically(file, text());
}

DesktopEntry DesktopEntry::parse(std::string_view text) {
  DesktopEntry entry;
  bool inGroup = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const auto content = trimmed(line);
    if (content.empty() || content.front() == '#') continue;
    if (content.front() == '[') {
      inGroup = content == kGroup;
      continue;
    }
    const auto equals = line.find('=');
    if (!inGroup || equals == std::string_view::npos) continue;
    const auto key = trimmed(line.substr(0, equals));
    if (key.empty()) continue;
    // The blanks after "=" are not part of the value; a later key of the same name wins, as
    // with desktop readers.
    auto raw = line.substr(equals + 1);
    raw.remove_prefix(std::min(raw.find_first_not_of(kBlanks), raw.size()));
    entry.setRaw(key, std::string(raw));
  }
  return entry;
}

std::optional<DesktopEntry> DesktopEntry::read(const std::filesystem::path& file,
                                               std::error_code& error) {
  const auto text = readWholeFile(file, error);
  if (!text) return std::nullopt;
  return parse(*text);
}

std::string DesktopEntry::quoteExecArgument(std::string_view argument) {
  std::string out = "\"";
  for (const char c : argument) {
    if (escapedInQuotes(c)) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  out += '"';
  return out;
}

}  // namespace orva
