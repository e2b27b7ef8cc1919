#include "platform/mdns/computer_name.h"

#include <unistd.h>

#include <climits>
#include <string_view>
#include <system_error>

#include "platform/file_io.h"

namespace orva::mdns {
namespace {

constexpr std::string_view kPrettyHostname = "PRETTY_HOSTNAME";
constexpr std::string_view kBlanks = " \t\r";
// In double quotes a backslash only escapes these; before anything else it stays.
constexpr std::string_view kEscapedInDoubleQuotes = "\"\\`$";

std::string_view trimLeft(std::string_view text) {
  auto start = text.find_first_not_of(kBlanks);
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

std::string_view trimRight(std::string_view text) {
  auto end = text.find_last_not_of(kBlanks);
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// The value part of an assignment in an environment file, as systemd reads it: quotes may
// enclose parts of it, and blanks at its end are dropped unless quoted.
std::string unquote(std::string_view raw) {
  enum class Mode { plain, single, dual } mode = Mode::plain;
  std::string value;
  std::size_t keep = 0;  // length of the value without unquoted trailing blanks
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    switch (mode) {
      case Mode::plain:
        if (c == '\'') {
          mode = Mode::single;
        } else if (c == '"') {
          mode = Mode::dual;
        } else if (c == '\\') {
          if (i + 1 < raw.size()) value += raw[++i];
          keep = value.size();
        } else {
          value += c;
          if (kBlanks.find(c) == std::string_view::npos) keep = value.size();
        }
        break;
      case Mode::single:
        if (c == '\'') {
          mode = Mode::plain;
        } else {
          value += c;
        }
        keep = value.size();
        break;
      case Mode::dual:
        if (c == '"') {
          mode = Mode::plain;
        } else if (c == '\\' && i + 1 < raw.size()) {
          const char next = raw[++i];
          if (kEscapedInDoubleQuotes.find(next) == std::string_view::npos) value += '\\';
          value += next;
        } else {
          value += c;
        }
        keep = value.size();
        break;
    }
  }
  value.resize(keep);
  return value;
}

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

}  // namespace

std::optional<std::string> ComputerName::prettyHostname(std::string_view machineInfo) {
  std::optional<std::string> found;
  while (!machineInfo.empty()) {
    auto end = machineInfo.find('\n');
    std::string_view line = trimLeft(machineInfo.substr(0, end));
    machineInfo = end == std::string_view::npos ? std::string_view{} : machineInfo.substr(end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    auto equals = line.find('=');
    if (equals == std::string_view::npos || trimRight(line.substr(0, equals)) != kPrettyHostname) {
      continue;
    }
    // A later assignment overrides an earlier one.
    found = unquote(trimLeft(line.substr(equals + 1)));
  }
  if (found && found->empty()) return std::nullopt;
  return found;
}

std::string ComputerName::current(const std::filesystem::path& machineInfo) {
  std::error_code error;
  if (auto text = readWholeFile(machineInfo, error)) {
    if (auto pretty = prettyHostname(*text)) return *pretty;
  }
  return hostName();
}

}  // namespace orva::mdns
