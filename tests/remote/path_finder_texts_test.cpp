// How the path finder's rooms add up for the panel, and the words it finds for them.
#include <gmock/gmock.h>

#include <clocale>
#include <locale>
#include <string>
#include <vector>

#include "remote/helper_rooms.h"
#include "remote/path_finder.h"
#include "remote/path_finder_texts.h"

namespace orva {
namespace {

using testing::ElementsAre;

struct SummaryCase {
  const char* name;
  std::vector<HelperRoom> rooms;
  HelperRooms expected;
};

TEST(HelperRooms, SummarizeTakesTheBestRoomAndForgivesShortFailures) {
  const std::vector<SummaryCase> cases = {
      {"no room", {}, HelperRooms::off},
      {"one connecting", {HelperRoom::connecting()}, HelperRooms::connecting},
      {"one ready among failing ones",
       {HelperRoom::failing(5, true), HelperRoom::ready(), HelperRoom::failing(9, false)},
       HelperRooms::ready},
      {"failing twice without a status", {HelperRoom::failing(2, false)}, HelperRooms::connecting},
      {"failing three times", {HelperRoom::failing(3, false)}, HelperRooms::unavailable},
      {"refused once", {HelperRoom::failing(1, true)}, HelperRooms::unavailable},
      {"a room out of reach beside a connecting one",
       {HelperRoom::connecting(), HelperRoom::failing(3, false)},
       HelperRooms::unavailable},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(summarize(row.rooms), row.expected) << row.name;
  }
}

TEST(PathFinderTexts, SummaryIsNoneOnlyWhileOutOfReach) {
  const Texts korean;
  EXPECT_EQ(PathFinderTexts::summary("집", HelperRooms::unavailable, korean), std::nullopt);
  EXPECT_EQ(PathFinderTexts::summary("집", HelperRooms::off, korean), "밖에서 연결을 준비하는 중…");
  EXPECT_EQ(PathFinderTexts::summary("", HelperRooms::ready, korean), "밖에서도 연결할 수 있어요");
}

TEST(PathFinderTexts, ARefusalNamesTheRoutersCodeOnlyWhenItGaveOne) {
  const Texts korean;
  EXPECT_THAT(
      PathFinderTexts::details(PathFinder::Why::refused, 0, HelperRooms::connecting, korean),
      ElementsAre("이 공유기는 포트를 자동으로 열지 않아요(공유기가 거절함). 대신 아이폰과 Mac이 "
                  "서로 길을 찾아 바로 이어요.",
                  "연결 도우미에 연결하는 중…"));
  EXPECT_EQ(
      PathFinderTexts::details(PathFinder::Why::refused, 65535, HelperRooms::off, korean).front(),
      "이 공유기는 포트를 자동으로 열지 않아요(공유기가 거절함 · 코드 65535). 대신 아이폰과 "
      "Mac이 서로 길을 찾아 바로 이어요.");
}

TEST(PathFinderTexts, SecondsHaveOneDecimalRoundedAsPrintfDoes) {
  const Texts korean;
  EXPECT_EQ(PathFinderTexts::reachedIn(1234, korean), "연결됨 · 1.2초");
  EXPECT_EQ(PathFinderTexts::reachedIn(1250, korean), "연결됨 · 1.2초");  // a tie goes to even
  EXPECT_EQ(PathFinderTexts::reachedIn(1260, korean), "연결됨 · 1.3초");
  EXPECT_EQ(PathFinderTexts::reachedIn(0, korean), "연결됨 · 0.0초");
  EXPECT_EQ(PathFinderTexts::reachedIn(61'999, korean), "연결됨 · 62.0초");
}

}  // namespace
}  // namespace orva

namespace orva {
namespace {

using testing::ElementsAre;

constexpr const char* kInsteadLine = " 대신 아이폰과 Mac이 서로 길을 찾아 바로 이어요.";

struct ReasonCase {
  PathFinder::Why why;
  std::uint16_t code;
  std::string reason;
};

TEST(PathFinderTexts, EachReasonLeadsTheDetailsWordForWord) {
  using Why = PathFinder::Why;
  const std::vector<ReasonCase> cases = {
      {Why::noUPnP, 0, "이 공유기는 포트를 자동으로 열지 않아요."},
      {Why::noUPnP, 718, "이 공유기는 포트를 자동으로 열지 않아요."},
      {Why::refused, 718, "이 공유기는 포트를 자동으로 열지 않아요(공유기가 거절함 · 코드 718)."},
      {Why::refused, 0, "이 공유기는 포트를 자동으로 열지 않아요(공유기가 거절함)."},
      {Why::twoRouters, 0, "이 공유기는 포트를 자동으로 열지 않아요(공유기가 두 대 이어져 있음)."},
      {Why::tooDeep, 0,
       "이 공유기는 포트를 자동으로 열지 않아요(공유기가 세 대 넘게 이어져 있음)."},
      {Why::carrierNAT, 0, "이 인터넷은 포트를 열어도 밖에서 들어올 수 없어요(통신사 공유 주소)."},
  };
  const Texts korean;
  for (const auto& row : cases) {
    EXPECT_EQ(PathFinderTexts::details(row.why, row.code, HelperRooms::ready, korean).front(),
              row.reason + kInsteadLine)
        << row.reason;
  }
}

TEST(PathFinderTexts, TheDetailsSayHowTheHelperStands) {
  const Texts korean;
  const auto after = [&](HelperRooms rooms) {
    auto lines = PathFinderTexts::details(PathFinder::Why::noUPnP, 0, rooms, korean);
    lines.erase(lines.begin());
    return lines;
  };
  EXPECT_THAT(after(HelperRooms::off), ElementsAre("연결 도우미에 연결하는 중…"));
  EXPECT_THAT(after(HelperRooms::connecting), ElementsAre("연결 도우미에 연결하는 중…"));
  EXPECT_THAT(after(HelperRooms::ready),
              ElementsAre("연결 도우미: 연결됨", "영상·소리·조작은 서버를 거치지 않아요."));
  EXPECT_THAT(after(HelperRooms::unavailable),
              ElementsAre("연결 도우미에 닿지 못했어요. 잠시 뒤 다시 시도해요. 같은 Wi-Fi에서는 "
                          "그대로 쓸 수 있어요."));
}

TEST(PathFinderTexts, FixedLinesAndTheSummaryOfEveryRoomState) {
  const Texts korean;
  EXPECT_EQ(PathFinderTexts::unavailable(korean), "지금은 밖에서 연결할 수 없어요");
  EXPECT_EQ(PathFinderTexts::backup(korean), "공유기 길이 막히면 자동 길 찾기로 이어요.");
  EXPECT_EQ(PathFinderTexts::summary("집", HelperRooms::connecting, korean),
            "밖에서 연결을 준비하는 중…");
  EXPECT_EQ(PathFinderTexts::summary("집", HelperRooms::ready, korean),
            "밖에서도 연결할 수 있어요 · 집");
}

// The router's code is looked up as one "%u" text, so a translation places it where it likes.
TEST(PathFinderTexts, ATranslatedRefusalCarriesTheCodeThroughItsPlaceholder) {
  const auto english = Texts::parse(
      "이 공유기는 포트를 자동으로 열지 않아요(공유기가 거절함 · 코드 %u).\tRefused (code %u).\n"
      " 대신 아이폰과 Mac이 서로 길을 찾아 바로 이어요.\t Path finding takes over.\n");
  EXPECT_EQ(
      PathFinderTexts::details(PathFinder::Why::refused, 65535, HelperRooms::off, english).front(),
      "Refused (code 65535). Path finding takes over.");
}

// A numeric locale with a decimal comma, for C and C++ formatting alike while it lives.
class PathFinderCommaLocale {
 public:
  PathFinderCommaLocale() : previous_(std::locale()) {
    struct Comma : std::numpunct<char> {
      char do_decimal_point() const override { return ','; }
    };
    std::locale::global(std::locale(std::locale::classic(), new Comma));
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
      if (std::setlocale(LC_NUMERIC, name)) break;
    }
  }
  ~PathFinderCommaLocale() {
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(previous_);
  }

 private:
  std::locale previous_;
};

TEST(PathFinderTexts, TheLastDoorKeepsAPointWhateverTheLocale) {
  const PathFinderCommaLocale comma;
  const Texts korean;
  const auto shortTime = [](Date) { return std::string("오후 2:05"); };
  const PunchCheck reached{true, 1500, MappingKind::changes, MappingKind::stable, Date{}};
  EXPECT_EQ(PathFinderTexts::lastDoor(reached, korean, shortTime),
            "자동 길 찾기: 연결됨 · 1.5초 · 오후 2:05");
  const PunchCheck missed{false, 0, MappingKind::changes, MappingKind::stable, Date{}};
  EXPECT_EQ(PathFinderTexts::lastDoor(missed, korean, shortTime),
            "자동 길 찾기: 아이폰이 들어오지 못함 · 오후 2:05");
}

}  // namespace
}  // namespace orva
