#include "install/instance_policy.h"

#include <algorithm>

namespace orva {

std::string_view InstancePolicy::text(Reason reason) {
  switch (reason) {
    case Reason::alreadyRuns: return "this copy already runs";
    case Reason::installedCopyRuns: return "the installed copy of the same or a newer build runs";
  }
  return "this copy already runs";
}

bool InstancePolicy::alreadyRuns(const std::vector<Rival>& rivals) {
  return std::ranges::any_of(rivals,
                             [](const Rival& rival) { return rival.sameCopy && rival.older; });
}

std::optional<InstancePolicy::Reason> InstancePolicy::leaveBecause(
    const std::vector<Rival>& rivals, bool thisInstalled, std::optional<std::int64_t> ownBuild) {
  if (alreadyRuns(rivals)) return Reason::alreadyRuns;
  if (thisInstalled || !ownBuild) return std::nullopt;
  const auto installedNotOlder = [&](const Rival& rival) {
    return rival.installed && rival.sameKind && rival.build && *rival.build >= *ownBuild;
  };
  if (std::ranges::any_of(rivals, installedNotOlder)) return Reason::installedCopyRuns;
  return std::nullopt;
}

}  // namespace orva
