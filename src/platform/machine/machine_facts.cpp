#include "platform/machine/machine_facts.h"

#include <system_error>

#include "platform/file_io.h"

namespace orva {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A file's text without the blanks around it; none when it cannot be read or holds nothing.
std::optional<std::string> fileText(const std::filesystem::path& file) {
  std::error_code error;
  const auto contents = readWholeFile(file, error);
  if (!contents) return std::nullopt;
  const std::string_view text = trimmed(*contents);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// An os-release value: quoted with " or ', where a backslash takes the character after it as
// it is, or bare.
std::string unquoted(std::string_view value) {
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
      value.back() != value.front()) {
    return std::string(value);
  }
  value = value.substr(1, value.size() - 2);
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    text += value[i];
  }
  return text;
}

}  // namespace

std::optional<std::string> MachineFacts::prettyName(std::string_view osRelease) {
  constexpr std::string_view kKey = "PRETTY_NAME=";
  for (std::size_t start = 0; start < osRelease.size();) {
    std::size_t end = osRelease.find('\n', start);
    if (end == std::string_view::npos) end = osRelease.size();
    const std::string_view line = trimmed(osRelease.substr(start, end - start));
    start = end + 1;
    if (!line.starts_with(kKey)) continue;
    std::string name = unquoted(line.substr(kKey.size()));
    if (name.empty()) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

MachineFacts MachineFacts::read(const std::filesystem::path& root) {
  MachineFacts facts;
  // The system's own file, else the vendor's default beside it.
  for (const char* file : {"etc/os-release", "usr/lib/os-release"}) {
    std::error_code error;
    if (const auto text = readWholeFile(root / file, error)) {
      facts.systemName = prettyName(*text);
      break;
    }
  }
  facts.kernelRelease = fileText(root / "proc/sys/kernel/osrelease");
  facts.vendor = fileText(root / "sys/class/dmi/id/sys_vendor");
  facts.product = fileText(root / "sys/class/dmi/id/product_name");
  return facts;
}

}  // namespace orva
