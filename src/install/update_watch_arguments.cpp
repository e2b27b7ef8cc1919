#include "install/update_watch_arguments.h"

#include <limits>
#include <string_view>

#include "install/build_number.h"

namespace orva {
namespace {

// The old process id is written in the same decimal form as the build, an optional sign allowed.
std::optional<ProcessId> processIdOf(std::string_view text) {
  const auto value = BuildNumber::read(text);
  if (!value || *value <= 0 || *value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<ProcessId>(*value);
}

// An absolute path whose last component names a folder; standardised: "." and ".." resolved in
// the text alone, repeated and trailing slashes gone.
std::optional<std::filesystem::path> folderPathOf(const std::string& text) {
  const std::filesystem::path path(text);
  if (!path.is_absolute()) return std::nullopt;
  const auto last = path.filename();
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  auto standard = path.lexically_normal();
  if (!standard.has_filename()) standard = standard.parent_path();
  // "/a/.." standardises to "/": no folder name is left.
  if (standard == standard.root_path()) return std::nullopt;
  return standard;
}

}  // namespace

std::optional<UpdateWatchArguments> UpdateWatchArguments::parse(
    const std::vector<std::string>& values) {
  if (values.size() < 4) return std::nullopt;
  const auto pid = processIdOf(values[0]);
  if (!pid) return std::nullopt;
  auto bundle = folderPathOf(values[1]);
  if (!bundle) return std::nullopt;
  auto oldCopy = folderPathOf(values[2]);
  if (!oldCopy) return std::nullopt;
  const auto build = BuildNumber::read(values[3]);
  if (!build || *build < 1) return std::nullopt;
  if (*bundle == *oldCopy) return std::nullopt;
  return UpdateWatchArguments{*pid, std::move(*bundle), std::move(*oldCopy), *build};
}

}  // namespace orva
