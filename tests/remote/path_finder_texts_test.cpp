// How the path finder's rooms add up for the panel, and the words it finds for them.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "remote/helper_rooms.h"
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
