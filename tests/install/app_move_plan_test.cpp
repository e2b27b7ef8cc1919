// The move into an applications folder as pure rules: what to do with the place, which place to
// take among the copies found, the refused offers and the alert's texts.
#include <gmock/gmock.h>

#include "install/app_move_offer.h"
#include "install/app_move_plan.h"
#include "install/app_move_texts.h"
#include "platform/settings/settings.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using Seal = AppMoveSeal;
// The build the tables below are measured against: 48 is older, 50 is equal and 51 is newer.
constexpr std::int64_t kRunning = 50;

// PrintTo makes GoogleTest name the case in its messages instead of dumping the bytes of the
// struct.
struct DecideCase {
  const char* name;
  AppMoveTarget there;
  AppMovePlan plan;
  friend void PrintTo(const DecideCase& c, std::ostream* out) { *out << c.name; }
};

class MoveDecide : public testing::TestWithParam<DecideCase> {};

TEST_P(MoveDecide, TurnsWhatLiesAtThePlaceIntoAPlan) {
  // A mismatch prints the plan's description as well, since the comparison alone would not say
  // which plan came out.
  EXPECT_EQ(AppMovePlan::decide(kRunning, GetParam().there), GetParam().plan)
      << AppMovePlan::decide(kRunning, GetParam().there).description();
}

// The seal decides first, then the build. A copy of the same kind is replaced only when its build
// is known and below 50; at 50, 51 or unknown it is used as it is. Another kind blocks at any
// build shown, even 10. A broken copy blocks when it is newer (51), but is replaced at 50, at 3 or
// with an unknown build.
INSTANTIATE_TEST_SUITE_P(
    Places, MoveDecide,
    testing::Values(
        DecideCase{"Empty", AppMoveTarget::empty(), AppMovePlan::copyIn(false)},
        DecideCase{"ThisCopy", AppMoveTarget::thisCopy(), AppMovePlan::refresh()},
        DecideCase{"Other", AppMoveTarget::other(), AppMovePlan::blocked()},
        DecideCase{"SameKindOlder", AppMoveTarget::orva(48, Seal::sameKind),
                   AppMovePlan::copyIn(true)},
        DecideCase{"SameKindEqual", AppMoveTarget::orva(50, Seal::sameKind),
                   AppMovePlan::useInstalled()},
        DecideCase{"SameKindNewer", AppMoveTarget::orva(51, Seal::sameKind),
                   AppMovePlan::useInstalled()},
        DecideCase{"SameKindUnknownBuild", AppMoveTarget::orva(std::nullopt, Seal::sameKind),
                   AppMovePlan::useInstalled()},
        DecideCase{"OtherKindOlder", AppMoveTarget::orva(10, Seal::otherKind),
                   AppMovePlan::blocked()},
        DecideCase{"OtherKindUnknown", AppMoveTarget::orva(std::nullopt, Seal::otherKind),
                   AppMovePlan::blocked()},
        DecideCase{"BrokenNewer", AppMoveTarget::orva(51, Seal::broken), AppMovePlan::blocked()},
        DecideCase{"BrokenEqual", AppMoveTarget::orva(50, Seal::broken), AppMovePlan::copyIn(true)},
        DecideCase{"BrokenOlder", AppMoveTarget::orva(3, Seal::broken), AppMovePlan::copyIn(true)},
        DecideCase{"BrokenUnknown", AppMoveTarget::orva(std::nullopt, Seal::broken),
                   AppMovePlan::copyIn(true)}),
    [](const auto& info) { return std::string(info.param.name); });

// The place taken when no copy found has a better claim to it.
constexpr const char* kPreferred = "/opt/orva-host";

// A copy in the install folder, which is what the last field says; elsewhere() builds one in
// another applications folder. The difference counts: a copy in the other folder can be opened,
// but it neither blocks the move nor gets replaced.
AppMoveInstall here(const char* path, std::optional<std::int64_t> build,
                    Seal seal = Seal::sameKind) {
  return {path, build, seal, true};
}
AppMoveInstall elsewhere(const char* path, std::optional<std::int64_t> build,
                         Seal seal = Seal::sameKind) {
  return {path, build, seal, false};
}

// `installs` is what a search of the folders would have found, and `place` the path expected from
// it.
struct PlaceCase {
  const char* name;
  std::vector<AppMoveInstall> installs;
  std::string place;
  friend void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }
};

class MovePlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(MovePlace, PicksThePlaceAmongTheCopiesFound) {
  EXPECT_EQ(AppMovePlan::place(kPreferred, GetParam().installs, kRunning), GetParam().place);
}

// Three groups are tried in turn: keepers in either folder, then untouchables in the install
// folder, then candidates there. Keepers go by build first, so 53 at /opt/z beats 52 at the
// preferred path. Candidates put the preferred path first, so 45 there beats 49 at /opt/a. Without
// a match in any group the preferred path is the answer, even when the other folder holds an older
// copy.
INSTANTIATE_TEST_SUITE_P(
    Installs, MovePlace,
    testing::Values(
        PlaceCase{"NothingInstalled", {}, kPreferred},
        // Keepers: the same kind, at least as new as the running build or of unknown build.
        PlaceCase{
            "TieGoesToThePreferredPath", {here("/opt/a", 52), here(kPreferred, 52)}, kPreferred},
        PlaceCase{"OnlyInTheOtherFolder",
                  {elsewhere("/root/.local/opt/orva-host", 52)},
                  "/root/.local/opt/orva-host"},
        PlaceCase{
            "HigherBuildBeatsPreferred", {here(kPreferred, 52), here("/opt/z", 53)}, "/opt/z"},
        PlaceCase{
            "KnownBuildBeatsUnknown", {here("/opt/a", std::nullopt), here("/opt/b", 50)}, "/opt/b"},
        PlaceCase{"InstallFolderBeatsOtherFolder",
                  {elsewhere("/opt/a", 52), here("/opt/zz", 52)},
                  "/opt/zz"},
        PlaceCase{"SmallerPathWinsATie", {here("/opt/c", 52), here("/opt/b", 52)}, "/opt/b"},
        PlaceCase{"KeeperBeatsAnUntouchable",
                  {here("/opt/a", 1, Seal::otherKind), here("/opt/k", 52)},
                  "/opt/k"},
        // Untouchables in the install folder block.
        PlaceCase{"OtherKindBlocks", {here("/opt/x", 1, Seal::otherKind)}, "/opt/x"},
        PlaceCase{"BrokenNewerBlocks", {here("/opt/x", 60, Seal::broken)}, "/opt/x"},
        PlaceCase{"SmallestUntouchable",
                  {here("/opt/y", 1, Seal::otherKind), here("/opt/x", 60, Seal::broken)},
                  "/opt/x"},
        PlaceCase{"UntouchableBeatsACandidate",
                  {here(kPreferred, 48), here("/opt/x", 1, Seal::otherKind)},
                  "/opt/x"},
        PlaceCase{"OtherKindInTheOtherFolderIsIgnored",
                  {elsewhere("/root/.local/opt/orva-host", 1, Seal::otherKind)},
                  kPreferred},
        // Candidates to replace.
        PlaceCase{"OlderAtThePreferredPath", {here(kPreferred, 48)}, kPreferred},
        PlaceCase{"OlderElsewhereInTheFolder", {here("/opt/old", 48)}, "/opt/old"},
        PlaceCase{"PreferredCandidateBeatsAHigherBuild",
                  {here("/opt/a", 49), here(kPreferred, 45)},
                  kPreferred},
        PlaceCase{"KnownBuildBeatsBrokenUnknown",
                  {here("/opt/b", std::nullopt, Seal::broken), here("/opt/c", 49)},
                  "/opt/c"},
        PlaceCase{"BrokenOfTheSameBuildIsReplaced", {here("/opt/b", 50, Seal::broken)}, "/opt/b"},
        PlaceCase{"OlderInTheOtherFolderIsLeftAlone",
                  {elsewhere("/root/.local/opt/orva-host", 48)},
                  kPreferred}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown build is written "nil" in a target but "?" in an install, and the folder is mentioned
// only for a copy outside the install folder. A change of these texts changes the log.
TEST(MoveDescriptions, NameTheValuesAsTheLogWritesThem) {
  EXPECT_EQ(AppMoveTarget::orva(48, Seal::sameKind).description(),
            "orva(build: 48, seal: sameKind)");
  EXPECT_EQ(AppMoveTarget::orva(std::nullopt, Seal::broken).description(),
            "orva(build: nil, seal: broken)");
  EXPECT_EQ(AppMovePlan::copyIn(true).description(), "copyIn(replacingOlder: true)");
  EXPECT_EQ(elsewhere("/root/.local/opt/orva-host", std::nullopt, Seal::otherKind).description(),
            "/root/.local/opt/orva-host build ? other kind (other folder)");
  EXPECT_EQ(here("/opt/orva-host", 48, Seal::broken).description(),
            "/opt/orva-host build 48 broken");
}

TEST(MoveRefusals, KeysNameTheVerbTheBuildAndThePlace) {
  EXPECT_EQ(AppMoveOffer::verb(AppMovePlan::copyIn(false)), "move");
  // Both forms of copying share one verb, so a refusal still holds when an older copy turns up at
  // the place or goes away.
  EXPECT_EQ(AppMoveOffer::verb(AppMovePlan::copyIn(true)), "move");
  EXPECT_EQ(AppMoveOffer::verb(AppMovePlan::useInstalled()), "open");
  EXPECT_EQ(AppMoveOffer::verb(AppMovePlan::refresh()), "refresh");
  // A blocked plan offers nothing to the user, so there is no verb to remember a refusal by.
  EXPECT_EQ(AppMoveOffer::verb(AppMovePlan::blocked()), std::nullopt);

  // The path is normalized before it goes into the key: "Downloads/./orva-host" and
  // "Downloads/orva-host" have to count as the same place, or a refusal would be forgotten.
  EXPECT_EQ(AppMoveOffer::key("move", 50, AppMoveOffer::placeField("/root/Downloads/./orva-host")),
            "move\t50\t/root/Downloads/orva-host");
  // Without a known place a fixed word fills the field, so such a refusal can still be matched
  // later.
  EXPECT_EQ(AppMoveOffer::key("open", 7, AppMoveOffer::placeField(std::nullopt)),
            "open\t7\ttranslocated");
}

// Both ends are included: keys(1, 8) gives eight keys. They differ in the build alone.
std::vector<std::string> keys(int from, int to) {
  std::vector<std::string> list;
  for (int i = from; i <= to; ++i) list.push_back("move\t" + std::to_string(i) + "\t/d");
  return list;
}

TEST(MoveRefusals, RememberTheLastEightWithoutRepeats) {
  // A ninth refusal drops the oldest.
  const auto full = keys(1, 8);
  // Eight keys plus build 9 make nine, so build 1 goes and 2 to 9 remain.
  auto expected = keys(2, 9);
  EXPECT_EQ(AppMoveOffer::remembering("move\t9\t/d", full), expected);
  // Refusing again moves the key to the end, once.
  EXPECT_EQ(AppMoveOffer::remembering("move\t3\t/d", full),
            (std::vector<std::string>{"move\t1\t/d", "move\t2\t/d", "move\t4\t/d", "move\t5\t/d",
                                      "move\t6\t/d", "move\t7\t/d", "move\t8\t/d", "move\t3\t/d"}));
  // An empty list is a valid start and gives a list of one.
  EXPECT_EQ(AppMoveOffer::remembering("a", {}), std::vector<std::string>{"a"});
}

TEST(MoveRefusals, SurviveInTheSettingsAndIgnoreAMalformedList) {
  const test::TempDir folder;
  Settings settings(folder / "settings.json");
  // A value of the wrong type reads as no refusals instead of stopping the program.
  settings.set(AppMoveOffer::kDeclinedKey, "not a list");
  EXPECT_FALSE(AppMoveOffer::wasDeclined(settings, "move\t50\t/d"));

  AppMoveOffer::decline(settings, "move\t50\t/d");
  // The 7 in the middle is no string. It is skipped, and the keys on both sides of it keep their
  // order.
  settings.set(AppMoveOffer::kDeclinedKey,
               nlohmann::json::array({"move\t50\t/d", 7, "open\t50\t/d"}));
  EXPECT_EQ(AppMoveOffer::declined(settings),
            (std::vector<std::string>{"move\t50\t/d", "open\t50\t/d"}));

  // A second Settings object on the same file shows that the list reached the disk and not just
  // the first object's memory.
  const Settings reread(folder / "settings.json");
  EXPECT_TRUE(AppMoveOffer::wasDeclined(reread, "open\t50\t/d"));
  // The build is part of the key, so a newer build may ask again.
  EXPECT_FALSE(AppMoveOffer::wasDeclined(reread, "move\t51\t/d"));
}

// A guarded folder, which is what brings in the sentence about folder access; the translocated
// placement in the table has none.
const AppPlacement kDownloads = AppPlacement::guarded(AppPlacement::GuardedFolder::downloads);

// One alert as the user reads it. In the table `discardsOriginal` changes the text of useInstalled
// alone, where it adds that this copy goes to the Trash; the sentence on the replaced copy follows
// from copyIn(true), whatever the flag says.
struct TextCase {
  const char* name;
  AppPlacement placement;
  AppMovePlan plan;
  bool discardsOriginal;
  std::string title;
  std::string confirm;
  std::string detail;
  friend void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }
};

class MoveTexts : public testing::TestWithParam<TextCase> {};

TEST_P(MoveTexts, SayWhatThePlanDoes) {
  const auto& c = GetParam();
  // A default Texts has no translations, so the Korean source texts come back as they are.
  const Texts korean;
  EXPECT_EQ(AppMoveTexts::title(c.plan, korean), c.title);
  EXPECT_EQ(AppMoveTexts::confirm(c.plan, korean), c.confirm);
  EXPECT_EQ(AppMoveTexts::detail(c.placement, c.plan, c.discardsOriginal, korean), c.detail);
}

const std::string kMoveTitle = "ORVA를 응용 프로그램 폴더로 옮길게요";
// Starts in the middle of a sentence: "지금 ORVA가" and the name of the place go in front of it.
const std::string kWhyMove =
    "에 있어요. 응용 프로그램 폴더에 두면 저절로 업데이트되고, 자리를 비운 사이 Mac에 확인 창이 "
    "떠서 아이폰 연결이 막히는 일이 없어요.";
// The leading space is part of the text, because the sentences are joined without a separator. A
// translation has to bring its own space.
const std::string kTrashSentence = " 응용 프로그램 폴더에 있던 예전 ORVA는 휴지통에 넣을게요.";
const std::string kGuardedSentence = " 옮기는 중에 Mac이 폴더 접근을 물으면 '허용'을 눌러 주세요.";

// The detail for copying is put together in a fixed order: the place and the reason, then the
// Trash sentence for copyIn(true), then the access sentence for a guarded folder. Refresh and
// useInstalled leave the access sentence out even for Downloads.
INSTANTIATE_TEST_SUITE_P(
    Plans, MoveTexts,
    testing::Values(
        TextCase{"CopyInFromDownloads", kDownloads, AppMovePlan::copyIn(false), true, kMoveTitle,
                 "옮기기", "지금 ORVA가 다운로드 폴더" + kWhyMove + kGuardedSentence},
        TextCase{"ReplacingOlderAddsTheTrashSentence", kDownloads, AppMovePlan::copyIn(true), true,
                 kMoveTitle, "옮기기",
                 "지금 ORVA가 다운로드 폴더" + kWhyMove + kTrashSentence + kGuardedSentence},
        TextCase{"NotGuardedHasNoFolderSentence", AppPlacement::translocated(),
                 AppMovePlan::copyIn(true), false, kMoveTitle, "옮기기",
                 "지금 ORVA가 다운로드한 곳" + kWhyMove + kTrashSentence},
        TextCase{"Refresh", kDownloads, AppMovePlan::refresh(), true, "ORVA를 한 번 다시 열게요",
                 "다시 열기",
                 "macOS가 아직 이 ORVA를 방금 받은 앱으로 보고 있어요. 한 번 다시 열면 저절로 "
                 "업데이트되고, 자리를 비운 사이 Mac에 확인 창이 떠서 아이폰 연결이 막히는 일이 "
                 "없어요."},
        TextCase{"UseInstalledDiscardingTheOriginal", kDownloads, AppMovePlan::useInstalled(), true,
                 "응용 프로그램 폴더의 ORVA를 열게요", "열기",
                 "응용 프로그램 폴더에 ORVA가 이미 있어요. 그 ORVA를 열고, 다운로드 폴더에 있는 이 "
                 "ORVA는 휴지통에 넣을게요."},
        TextCase{"UseInstalledKeepingTheOriginal", AppPlacement::translocated(),
                 AppMovePlan::useInstalled(), false, "응용 프로그램 폴더의 ORVA를 열게요", "열기",
                 "응용 프로그램 폴더에 ORVA가 이미 있어요. 그 ORVA를 열게요."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MoveTexts, FixedTextsAndTranslations) {
  const Texts korean;
  EXPECT_EQ(AppMoveTexts::later(korean), "나중에");
  EXPECT_EQ(AppMoveTexts::failedTitle(korean), "ORVA를 옮기지 못했어요");
  EXPECT_EQ(AppMoveTexts::failedDetail(korean),
            "Finder에서 ORVA를 응용 프로그램 폴더로 끌어다 놓은 뒤 다시 열어 주세요.");

  // The sentence with the place is one text, looked up whole, with the place's own name filled in.
  const Texts english({{"다운로드 폴더", "the Downloads folder"},
                       {"지금 ORVA가 %@" + kWhyMove, "ORVA is in %@ now."},
                       {kTrashSentence, " The old copy goes to the Trash."}});
  // The name of this place has no translation and stays Korean inside the English sentence: each
  // text is looked up by itself, and one without an entry falls back to its source. The
  // translocated placement is not guarded, so no access sentence follows.
  EXPECT_EQ(
      AppMoveTexts::detail(AppPlacement::translocated(), AppMovePlan::copyIn(true), true, english),
      "ORVA is in 다운로드한 곳 now. The old copy goes to the Trash.");
  // Here the name of the place is translated, while the access sentence has no entry and is
  // appended in Korean.
  EXPECT_EQ(AppMoveTexts::detail(kDownloads, AppMovePlan::copyIn(false), true, english),
            "ORVA is in the Downloads folder now." + kGuardedSentence);
}

}  // namespace
}  // namespace orva
