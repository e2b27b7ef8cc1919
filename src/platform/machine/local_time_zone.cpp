#include "platform/machine/local_time_zone.h"

#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/file_io.h"

namespace orva {
namespace {

// "/usr/share/zoneinfo/Europe/Berlin" names "Europe/Berlin".
std::string zoneOfPath(std::string_view path) {
  constexpr std::string_view kFolder = "zoneinfo/";
  const auto at = path.rfind(kFolder);
  if (at == std::string_view::npos) return std::string(path);
  return std::string(path.substr(at + kFolder.size()));
}

std::string zoneFromVariable(std::string_view value) {
  // An empty TZ is UTC to the C library.
  if (value.empty()) return "UTC";
  if (value.front() == ':') value.remove_prefix(1);
  return zoneOfPath(value);
}

// Debian and most others link /etc/localtime into the database; some copy the file and keep the
// name in /etc/timezone. Without /etc/localtime the C library uses UTC.
std::string zoneOfTheSystem() {
  std::error_code error;
  const std::filesystem::path localtime = "/etc/localtime";
  if (std::filesystem::is_symlink(localtime, error)) {
    const auto target = std::filesystem::read_symlink(localtime, error);
    if (!error) return zoneOfPath(target.string());
  }
  if (const auto named = readWholeFile("/etc/timezone", error)) {
    const std::string_view text(*named);
    const auto end = text.find_first_of(" \t\r\n");
    if (end != 0 && !text.empty()) return std::string(text.substr(0, end));
  }
  if (!std::filesystem::exists(localtime, error)) return "UTC";
  return "?";
}

}  // namespace

LocalTimeZone LocalTimeZone::at(Date date) {
  LocalTimeZone zone;
  const char* variable = std::getenv("TZ");
  zone.identifier = variable ? zoneFromVariable(variable) : zoneOfTheSystem();
  // localtime_r need not look at TZ again by itself.
  ::tzset();
  const time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
  struct tm local {};
  if (::localtime_r(&seconds, &local) != nullptr) {
    zone.offset = std::chrono::seconds(local.tm_gmtoff);
  }
  return zone;
}

}  // namespace orva
