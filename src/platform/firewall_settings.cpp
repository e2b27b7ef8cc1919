#include "platform/firewall_settings.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace orva::FirewallSettings {
namespace {

struct Candidate {
  std::string_view program;
  std::vector<std::string> arguments;
  std::string_view applicationEntry;  // what must be installed besides the program; empty: none
};

std::optional<std::filesystem::path> programIn(const std::vector<std::filesystem::path>& folders,
                                               std::string_view program) {
  for (const auto& folder : folders) {
    const auto path = folder / program;
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0) {
      return path;
    }
  }
  return std::nullopt;
}

bool applicationIn(const std::vector<std::filesystem::path>& folders, std::string_view entry) {
  for (const auto& folder : folders) {
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / "applications" / entry, error)) return true;
  }
  return false;
}

std::vector<std::filesystem::path> foldersOf(const char* list, std::string_view fallback) {
  const std::string_view text = list && *list ? std::string_view(list) : fallback;
  std::vector<std::filesystem::path> folders;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find(':', start), text.size());
    // An empty or relative entry would search wherever the program happens to run.
    const std::filesystem::path folder(text.substr(start, end - start));
    if (folder.is_absolute()) folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

}  // namespace

std::optional<std::vector<std::string>> command(
    const std::vector<std::filesystem::path>& searchPath,
    const std::vector<std::filesystem::path>& dataFolders) {
  const Candidate candidates[] = {
      {"firewall-config", {}, {}},
      {"gufw", {}, {}},
      {"kcmshell5", {"kcm_firewall"}, "kcm_firewall.desktop"},
  };
  for (const auto& candidate : candidates) {
    const auto program = programIn(searchPath, candidate.program);
    if (!program) continue;
    if (!candidate.applicationEntry.empty() &&
        !applicationIn(dataFolders, candidate.applicationEntry)) {
      continue;
    }
    std::vector<std::string> line{program->string()};
    line.insert(line.end(), candidate.arguments.begin(), candidate.arguments.end());
    return line;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> installed() {
  return command(foldersOf(std::getenv("PATH"), "/usr/local/bin:/usr/bin:/bin"),
                 foldersOf(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"));
}

}  // namespace orva::FirewallSettings
