#include "platform/xdg_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/app_identity.h"

namespace orva {
namespace {

std::filesystem::path home() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) return user->pw_dir;
  return "/";
}

// The rules ignore a relative value: it would resolve against whatever folder we were started in.
std::filesystem::path base(const char* variable, const std::filesystem::path& fallback) {
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  return home() / fallback;
}

}  // namespace

std::filesystem::path XdgPaths::config() {
  return base("XDG_CONFIG_HOME", ".config") / std::string(kBundleIdentifier);
}

std::filesystem::path XdgPaths::state() {
  return base("XDG_STATE_HOME", ".local/state") / std::string(kBundleIdentifier);
}

std::optional<std::filesystem::path> XdgPaths::homeVariable() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return std::nullopt;
  return std::filesystem::path(home);
}

std::filesystem::path XdgPaths::dataHome() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && std::filesystem::path(data).is_absolute()) return data;
  return homeVariable().value_or("/") / ".local/share";
}

}  // namespace orva
