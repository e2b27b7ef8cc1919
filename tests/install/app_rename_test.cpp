// The two install folder names as pure rules: which path is the other name's, and which of a pair
// of copies side by side stays.
#include "install/app_rename.h"

#include <gmock/gmock.h>

#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using Pair = AppRename::Pair;

struct SiblingCase {
  const char* name;
  std::string bundle;  // "~" stands for the home folder
  std::optional<std::string> sibling;
};

class RenameSibling : public testing::TestWithParam<SiblingCase> {};

TEST_P(RenameSibling, IsTheOtherNameBesideABundleInAnApplicationsFolder) {
  const test::TempDir home;
  const auto expand = [&](std::string text) {
    if (text.starts_with("~")) text = home.path().string() + text.substr(1);
    return text;
  };
  const auto found = AppRename::sibling(expand(GetParam().bundle), home.path());
  if (!GetParam().sibling) {
    EXPECT_EQ(found, std::nullopt);
  } else {
    EXPECT_EQ(found, fs::path(expand(*GetParam().sibling)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RenameSibling,
    testing::Values(
        SiblingCase{"OldNameInUserFolder", "~/.local/opt/QuillbeamAppHost",
                    "~/.local/opt/orva-host"},
        SiblingCase{"CurrentNameInUserFolder", "~/.local/opt/orva-host",
                    "~/.local/opt/QuillbeamAppHost"},
        SiblingCase{"CurrentNameInOpt", "/opt/orva-host", "/opt/QuillbeamAppHost"},
        SiblingCase{"OldNameDeeperInOpt", "/opt/tools/QuillbeamAppHost", "/opt/tools/orva-host"},
        SiblingCase{"TrailingSlash", "/opt/QuillbeamAppHost/", "/opt/orva-host"},
        SiblingCase{"DotsStandardised", "/opt/x/../QuillbeamAppHost/.", "/opt/orva-host"},
        SiblingCase{"AnotherName", "/opt/orva-host-2", std::nullopt},
        SiblingCase{"TheOtherSystemsExtension", "/opt/QuillbeamAppHost.app", std::nullopt},
        SiblingCase{"NameCaseMatters", "/opt/quillbeamapphost", std::nullopt},
        SiblingCase{"InDownloads", "~/Downloads/QuillbeamAppHost", std::nullopt},
        SiblingCase{"InTheHomeFolder", "~/orva-host", std::nullopt},
        SiblingCase{"TheApplicationsFolderItself", "/opt", std::nullopt},
        SiblingCase{"OptLookalike", "/optical/QuillbeamAppHost", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct PairCase {
  const char* name;
  AppMoveTarget there;
  std::optional<std::int64_t> thisBuild;
  bool thisHasOldName;
  Pair expected;
};

class RenamePair : public testing::TestWithParam<PairCase> {};

TEST_P(RenamePair, KeepsTheBetterCopyUnderTheCurrentName) {
  const auto& row = GetParam();
  EXPECT_EQ(AppRename::decide(row.there, row.thisBuild, row.thisHasOldName), row.expected);
}

constexpr auto kSame = AppMoveSeal::sameKind;

INSTANTIATE_TEST_SUITE_P(
    Rows, RenamePair,
    testing::Values(
        PairCase{"ThisCopy", AppMoveTarget::thisCopy(), 30, true, Pair::leaveBoth},
        PairCase{"Other", AppMoveTarget::other(), 30, true, Pair::leaveBoth},
        PairCase{"OtherKind", AppMoveTarget::orva(31, AppMoveSeal::otherKind), 30, true,
                 Pair::leaveBoth},
        PairCase{"OtherKindOlder", AppMoveTarget::orva(1, AppMoveSeal::otherKind), 30, false,
                 Pair::leaveBoth},
        PairCase{"Broken", AppMoveTarget::orva(29, AppMoveSeal::broken), 30, true, Pair::leaveBoth},
        PairCase{"ThisBuildUnknown", AppMoveTarget::orva(31, kSame), std::nullopt, true,
                 Pair::leaveBoth},
        PairCase{"SiblingBuildUnknown", AppMoveTarget::orva(std::nullopt, kSame), 30, false,
                 Pair::leaveBoth},
        PairCase{"SiblingHigherThisOld", AppMoveTarget::orva(31, kSame), 30, true, Pair::keepOther},
        PairCase{"SiblingHigherThisCurrent", AppMoveTarget::orva(31, kSame), 30, false,
                 Pair::keepOther},
        PairCase{"SiblingLowerThisOld", AppMoveTarget::orva(30, kSame), 31, true, Pair::keepThis},
        PairCase{"SiblingLowerThisCurrent", AppMoveTarget::orva(30, kSame), 31, false,
                 Pair::keepThis},
        PairCase{"EqualThisOld", AppMoveTarget::orva(30, kSame), 30, true, Pair::keepOther},
        PairCase{"EqualThisCurrent", AppMoveTarget::orva(30, kSame), 30, false, Pair::keepThis}),
    [](const auto& info) { return info.param.name; });

TEST(RenamePairName, IsTheValuesOwnName) {
  EXPECT_EQ(AppRename::pairName(Pair::keepThis), "keepThis");
  EXPECT_EQ(AppRename::pairName(Pair::keepOther), "keepOther");
  EXPECT_EQ(AppRename::pairName(Pair::leaveBoth), "leaveBoth");
}

}  // namespace
}  // namespace orva
