// Whether a starting copy gives way to the copies already running: the two rules over lists of
// rivals.
#include "install/instance_policy.h"

#include <gmock/gmock.h>

namespace orva {
namespace {

using Rival = InstancePolicy::Rival;
using Reason = InstancePolicy::Reason;

constexpr Rival kSameCopyOlder{.sameCopy = true, .older = true};
constexpr Rival kSameCopyYounger{.sameCopy = true, .older = false};

Rival installed(std::optional<std::int64_t> build, bool sameKind = true) {
  return {.older = true, .installed = true, .sameKind = sameKind, .build = build};
}

struct PolicyCase {
  const char* name;
  std::vector<Rival> rivals;
  bool thisInstalled;
  std::optional<std::int64_t> ownBuild;
  std::optional<Reason> leave;
  friend void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }
};

class InstanceRules : public testing::TestWithParam<PolicyCase> {};

TEST_P(InstanceRules, DecideWhetherThisCopyLeaves) {
  const auto& row = GetParam();
  EXPECT_EQ(InstancePolicy::leaveBecause(row.rivals, row.thisInstalled, row.ownBuild), row.leave);
}

INSTANTIATE_TEST_SUITE_P(
    Rivals, InstanceRules,
    testing::Values(
        PolicyCase{"NoRivals", {}, false, 40, std::nullopt},
        PolicyCase{"SameCopyOlder", {kSameCopyOlder}, false, 40, Reason::alreadyRuns},
        PolicyCase{
            "SameCopyOlderAlsoInApplications", {kSameCopyOlder}, true, 40, Reason::alreadyRuns},
        PolicyCase{"SameCopyOlderWithoutOwnBuild",
                   {kSameCopyOlder},
                   false,
                   std::nullopt,
                   Reason::alreadyRuns},
        PolicyCase{"SameCopyYounger", {kSameCopyYounger}, false, 40, std::nullopt},
        // A running copy elsewhere that is neither installed nor this bundle never counts.
        PolicyCase{"OlderCopyElsewhere", {{.older = true}}, false, 40, std::nullopt},
        PolicyCase{"InstalledNewerSameKind", {installed(41)}, false, 40, Reason::installedCopyRuns},
        PolicyCase{
            "InstalledSameBuildSameKind", {installed(40)}, false, 40, Reason::installedCopyRuns},
        PolicyCase{"InstalledOlderBuild", {installed(39)}, false, 40, std::nullopt},
        PolicyCase{"InstalledNewerOtherKind", {installed(41, false)}, false, 40, std::nullopt},
        PolicyCase{
            "InstalledStartsWhileDownloadedNewerRuns", {{.older = true}}, true, 41, std::nullopt},
        PolicyCase{"InstalledCopyOfANewerBuildStartingBesideAnother",
                   {installed(42)},
                   true,
                   41,
                   std::nullopt},
        PolicyCase{"RivalWithoutABuild", {installed(std::nullopt)}, false, 40, std::nullopt},
        PolicyCase{"OwnBuildUnknown", {installed(41)}, false, std::nullopt, std::nullopt},
        PolicyCase{"OneOfSeveralInstalledWins",
                   {installed(39), installed(41, false), installed(std::nullopt), installed(40)},
                   false,
                   40,
                   Reason::installedCopyRuns},
        // Rule one is tried on all rivals before rule two looks at any.
        PolicyCase{"RuleOneBeforeRuleTwo",
                   {installed(41), kSameCopyYounger, kSameCopyOlder},
                   false,
                   40,
                   Reason::alreadyRuns}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstanceRules, NameTheirReasonsAsTheLogWritesThem) {
  EXPECT_EQ(InstancePolicy::text(Reason::alreadyRuns), "this copy already runs");
  EXPECT_EQ(InstancePolicy::text(Reason::installedCopyRuns),
            "the installed copy of the same or a newer build runs");
}

}  // namespace
}  // namespace orva
