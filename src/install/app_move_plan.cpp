#include "install/app_move_plan.h"

#include <algorithm>
#include <tuple>

namespace orva {
namespace {

// A known build beats an unknown one, and a higher build a lower one.
bool moveBuildBeats(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
  if (a.has_value() != b.has_value()) return a.has_value();
  return a && *a > *b;
}

bool moveBuildTies(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
  return !moveBuildBeats(a, b) && !moveBuildBeats(b, a);
}

// The best copy to keep: by build, then in the install folder, then at the preferred path, then
// the smaller path.
bool moveKeeperBeats(const AppMoveInstall& a, const AppMoveInstall& b,
                     const std::string& preferred) {
  if (!moveBuildTies(a.build, b.build)) return moveBuildBeats(a.build, b.build);
  if (a.replaceable != b.replaceable) return a.replaceable;
  const bool aPreferred = a.path == preferred;
  if (aPreferred != (b.path == preferred)) return aPreferred;
  return a.path < b.path;
}

// The best copy to replace: by build, then the smaller path.
bool moveCandidateBeats(const AppMoveInstall& a, const AppMoveInstall& b) {
  if (!moveBuildTies(a.build, b.build)) return moveBuildBeats(a.build, b.build);
  return a.path < b.path;
}

bool newerThan(const std::optional<std::int64_t>& build, std::int64_t running) {
  return build && *build > running;
}

}  // namespace

std::string AppMoveTarget::description() const {
  switch (kind) {
    case Kind::orva:
      return "orva(build: " + (build ? std::to_string(*build) : std::string("nil")) +
             ", seal: " + std::string(appMoveSealName(seal)) + ")";
    case Kind::empty: return "empty";
    case Kind::thisCopy: return "thisCopy";
    case Kind::other: return "other";
  }
  return "other";
}

std::string AppMoveInstall::description() const {
  std::string text = path + " build " + (build ? std::to_string(*build) : std::string("?"));
  if (seal == AppMoveSeal::broken) text += " broken";
  if (seal == AppMoveSeal::otherKind) text += " other kind";
  if (!replaceable) text += " (other folder)";
  return text;
}

std::string AppMovePlan::description() const {
  switch (kind) {
    case Kind::copyIn:
      return std::string("copyIn(replacingOlder: ") + (replacingOlder ? "true" : "false") + ")";
    case Kind::refresh: return "refresh";
    case Kind::useInstalled: return "useInstalled";
    case Kind::blocked: return "blocked";
  }
  return "blocked";
}

AppMovePlan AppMovePlan::decide(std::int64_t runningBuild, const AppMoveTarget& target) {
  switch (target.kind) {
    case AppMoveTarget::Kind::empty: return copyIn(false);
    case AppMoveTarget::Kind::thisCopy: return refresh();
    case AppMoveTarget::Kind::other: return blocked();
    case AppMoveTarget::Kind::orva: break;
  }
  switch (target.seal) {
    case AppMoveSeal::sameKind:
      if (target.build && *target.build < runningBuild) return copyIn(true);
      return useInstalled();
    case AppMoveSeal::otherKind: return blocked();
    case AppMoveSeal::broken:
      // A broken copy of a newer build may be one the user is halfway through installing.
      if (newerThan(target.build, runningBuild)) return blocked();
      return copyIn(true);
  }
  return blocked();
}

std::string AppMovePlan::place(const std::string& preferred,
                               const std::vector<AppMoveInstall>& installs,
                               std::int64_t runningBuild) {
  const AppMoveInstall* keeper = nullptr;
  for (const auto& install : installs) {
    const bool keeps =
        install.seal == AppMoveSeal::sameKind && (!install.build || *install.build >= runningBuild);
    if (keeps && (!keeper || moveKeeperBeats(install, *keeper, preferred))) keeper = &install;
  }
  if (keeper) return keeper->path;

  std::optional<std::string> untouchable;
  for (const auto& install : installs) {
    if (!install.replaceable) continue;
    const bool untouched =
        install.seal == AppMoveSeal::otherKind ||
        (install.seal == AppMoveSeal::broken && newerThan(install.build, runningBuild));
    if (untouched && (!untouchable || install.path < *untouchable)) untouchable = install.path;
  }
  if (untouchable) return *untouchable;

  const AppMoveInstall* candidate = nullptr;
  for (const auto& install : installs) {
    if (!install.replaceable) continue;
    const bool older =
        install.seal == AppMoveSeal::sameKind && install.build && *install.build < runningBuild;
    const bool brokenNotNewer =
        install.seal == AppMoveSeal::broken && !newerThan(install.build, runningBuild);
    if (!older && !brokenNotNewer) continue;
    if (install.path == preferred) return preferred;
    if (!candidate || moveCandidateBeats(install, *candidate)) candidate = &install;
  }
  if (candidate) return candidate->path;
  return preferred;
}

}  // namespace orva
