#include "install/update_decision.h"

#include "protocol/host_message.h"

namespace orva {
namespace {

bool sightingCounts(Date seen, Date now) { return now - seen < UpdateDecision::kSightingLife; }

}  // namespace

UpdateDecision UpdateDecision::judge(const UpdateRelease& release, std::int64_t runningBuild,
                                     std::optional<std::int64_t> skipBuild,
                                     const UpdateRelease::SystemVersion& system,
                                     const Sightings& phonesSeen, Date now) {
  const auto build = std::to_string(release.build);
  if (runningBuild >= release.build) {
    return {Stay{"build " + build + " is not newer than " + std::to_string(runningBuild)}};
  }
  if (skipBuild == release.build) {
    return {Stay{"build " + build + " did not start on this Mac and was put back"}};
  }
  if (system < release.minimumSystem) {
    return {Stay{"needs glibc " + UpdateRelease::systemText(release.minimumSystem)}};
  }
  if (release.protocolVersion == host::Welcome::kVersion) return {Install{}};
  const auto seen = phonesSeen.find(release.protocolVersion);
  if (seen != phonesSeen.end() && sightingCounts(seen->second, now)) return {InstallUrgently{}};
  return {WaitForPhones{release.protocolVersion}};
}

UpdateDecision::Sightings UpdateDecision::pruned(const Sightings& seen, Date now) {
  Sightings kept;
  for (const auto& [version, at] : seen) {
    if (sightingCounts(at, now)) kept.emplace(version, at);
  }
  return kept;
}

}  // namespace orva
