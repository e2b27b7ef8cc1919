#include "install/app_rename.h"

#include "install/app_placement.h"

namespace orva::AppRename {

namespace fs = std::filesystem;

std::string_view pairName(Pair pair) {
  switch (pair) {
    case Pair::keepThis: return "keepThis";
    case Pair::keepOther: return "keepOther";
    case Pair::leaveBoth: return "leaveBoth";
  }
  return "leaveBoth";
}

fs::path standardised(const fs::path& bundlePath) {
  auto normal = bundlePath.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

std::optional<fs::path> sibling(const fs::path& bundlePath, const fs::path& home) {
  const auto bundle = standardised(bundlePath);
  const auto name = bundle.filename().string();
  if (name != kOldName && name != kCurrentName) return std::nullopt;
  if (AppPlacement::of(bundle, home).kind() != AppPlacement::Kind::applications) {
    return std::nullopt;
  }
  return bundle.parent_path() / (name == kOldName ? kCurrentName : kOldName);
}

bool hasOldName(const fs::path& bundlePath) {
  return standardised(bundlePath).filename() == kOldName;
}

Pair decide(const AppMoveTarget& there, std::optional<std::int64_t> thisBuild,
            bool thisHasOldName) {
  if (there.kind != AppMoveTarget::Kind::orva) return Pair::leaveBoth;
  // A copy of the other signing kind, or one that is not whole, is never touched.
  if (there.seal != AppMoveSeal::sameKind) return Pair::leaveBoth;
  if (!thisBuild || !there.build) return Pair::leaveBoth;
  if (*there.build > *thisBuild) return Pair::keepOther;
  if (*there.build < *thisBuild) return Pair::keepThis;
  // Equal builds: the copy under the current name stays.
  return thisHasOldName ? Pair::keepOther : Pair::keepThis;
}

}  // namespace orva::AppRename
