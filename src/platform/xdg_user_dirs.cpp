#include "platform/xdg_user_dirs.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/file_io.h"

namespace orva {
namespace {

// "." and ".." and doubled slashes gone, and no trailing slash, so that equal folders compare
// equal.
std::filesystem::path tidied(const std::filesystem::path& folder) {
  auto normal = folder.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// The text between the double quotes, backslash escapes undone: the file is written to be read
// by a shell too.
std::optional<std::string> quotedValue(std::string_view text) {
  const auto open = text.find('"');
  const auto close = text.rfind('"');
  if (open == std::string_view::npos || close == open) return std::nullopt;
  std::string value;
  for (size_t i = open + 1; i < close; ++i) {
    if (text[i] == '\\' && i + 1 < close) ++i;
    value += text[i];
  }
  return value;
}

// A folder is "$HOME" with an optional sub-path, or an absolute path; anything else is ignored.
std::optional<std::filesystem::path> folderOf(std::string_view value,
                                              const std::filesystem::path& home) {
  constexpr std::string_view kHome = "$HOME";
  if (value.starts_with(kHome)) {
    const auto rest = value.substr(kHome.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    return tidied(home.string() + std::string(rest));
  }
  if (value.starts_with('/')) return tidied(std::filesystem::path(value));
  return std::nullopt;
}

}  // namespace

XdgUserDirs XdgUserDirs::parse(std::string_view text, const std::filesystem::path& home) {
  const auto homeFolder = tidied(home);
  XdgUserDirs dirs{.desktop = homeFolder / "Desktop",
                   .documents = homeFolder / "Documents",
                   .downloads = homeFolder / "Downloads"};
  const std::pair<std::string_view, std::optional<std::filesystem::path>*> keys[] = {
      {"XDG_DESKTOP_DIR", &dirs.desktop},
      {"XDG_DOCUMENTS_DIR", &dirs.documents},
      {"XDG_DOWNLOAD_DIR", &dirs.downloads}};
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const auto equals = line.find('=');
    if (line.starts_with('#') || equals == std::string_view::npos) continue;
    for (const auto& [key, folder] : keys) {
      if (line.substr(0, equals) != key) continue;
      const auto value = quotedValue(line.substr(equals + 1));
      const auto named = value ? folderOf(*value, homeFolder) : std::nullopt;
      if (!named) continue;
      // Set to the home folder itself, the folder is switched off: home is not the desktop.
      if (*named == homeFolder) {
        *folder = std::nullopt;
      } else {
        *folder = *named;
      }
    }
  }
  return dirs;
}

XdgUserDirs XdgUserDirs::load(const std::filesystem::path& home) {
  std::filesystem::path config = home / ".config";
  if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && *value == '/') config = value;
  std::error_code error;
  const auto text = readWholeFile(config / "user-dirs.dirs", error);
  return parse(text.value_or(""), home);
}

}  // namespace orva
