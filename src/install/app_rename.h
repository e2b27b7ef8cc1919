#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "install/app_move_plan.h"

namespace orva {

// The two names the program's install folder has had, and which of a pair of copies under the two
// names, side by side in an applications folder, is to stay. Pure rules over paths and what lies
// at them.
namespace AppRename {

// The older install folder name and the current one.
inline constexpr std::string_view kOldName = "QuillbeamAppHost";
inline constexpr std::string_view kCurrentName = "orva-host";

// Which of the two copies stays.
enum class Pair {
  keepThis,   // the running copy stays; the other goes
  keepOther,  // the running copy gives way to the other one
  leaveBoth,  // nothing is touched
};
// The value's name as the log writes it ("keepThis").
std::string_view pairName(Pair pair);

// The bundle path standardised: "." and ".." and doubled slashes go, and so does a trailing slash.
std::filesystem::path standardised(const std::filesystem::path& bundlePath);

// The path of the other name beside the bundle at `bundlePath`, for the user whose home folder is
// `home`: only for a bundle under one of the two names inside an applications folder.
std::optional<std::filesystem::path> sibling(const std::filesystem::path& bundlePath,
                                             const std::filesystem::path& home);

// Whether the bundle has the older name.
bool hasOldName(const std::filesystem::path& bundlePath);

// Which copy stays, when the running copy (build `thisBuild`, none when unknown) finds `there` at
// the sibling path.
Pair decide(const AppMoveTarget& there, std::optional<std::int64_t> thisBuild, bool thisHasOldName);

}  // namespace AppRename
}  // namespace orva
