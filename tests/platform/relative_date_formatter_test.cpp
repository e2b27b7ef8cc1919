// How long ago a date was, in ICU's short words: the unit it counts in, the calendar it counts
// on, the languages and regions, and what it says when ICU cannot do it.
#include "platform/text/relative_date_formatter.h"

#include <gmock/gmock.h>

#include <chrono>
#include <string>
#include <variant>

namespace orva {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using Failure = RelativeDateFormatter::Failure;

// A spring afternoon in UTC, far from any change of daylight saving time in either direction.
const Date kNow = sys_days{2024y / April / 17} + 15h + 30min;

std::string phraseOf(const RelativeDateFormatter& formatter, Date date, Date now = kNow) {
  const auto phrase = formatter.phrase(date, now);
  if (const auto* failure = std::get_if<Failure>(&phrase)) {
    ADD_FAILURE() << "no phrase: " << failure->description;
    return {};
  }
  return std::get<std::string>(phrase);
}

struct UnitCase {
  const char* name;
  Duration ago;
  const char* korean;
  const char* english;
};

void PrintTo(const UnitCase& tc, std::ostream* out) { *out << tc.name; }

class RelativeDateUnit : public testing::TestWithParam<UnitCase> {};

TEST_P(RelativeDateUnit, IsTheLargestOfWhichOneWholeHasPassed) {
  const RelativeDateFormatter korean("ko", "UTC");
  const RelativeDateFormatter english("en", "UTC");
  EXPECT_EQ(phraseOf(korean, kNow - GetParam().ago), GetParam().korean);
  EXPECT_EQ(phraseOf(english, kNow - GetParam().ago), GetParam().english);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, RelativeDateUnit,
    testing::Values(UnitCase{"Now", 0s, "0초 전", "0 sec. ago"},
                    UnitCase{"UnderASecond", 999ms, "0초 전", "0 sec. ago"},
                    UnitCase{"FortyFiveSeconds", 45s, "45초 전", "45 sec. ago"},
                    UnitCase{"NinetySeconds", 90s, "1분 전", "1 min. ago"},
                    UnitCase{"AnHour", 1h, "1시간 전", "1 hr. ago"},
                    UnitCase{"TwoHours", 2h, "2시간 전", "2 hr. ago"},
                    UnitCase{"ThreeDays", days(3), "3일 전", "3 days ago"},
                    UnitCase{"TenDays", days(10), "1주 전", "1 wk. ago"},
                    UnitCase{"FortyDays", days(40), "1개월 전", "1 mo. ago"},
                    UnitCase{"FourHundredDays", days(400), "1년 전", "1 yr. ago"},
                    UnitCase{"EightHundredDays", days(800), "2년 전", "2 yr. ago"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelativeDateFormatter, ADateAfterNowIsWordedAsNowNeverAhead) {
  const RelativeDateFormatter english("en", "UTC");
  EXPECT_EQ(phraseOf(english, kNow + 5min), "0 sec. ago");
  EXPECT_EQ(phraseOf(english, kNow + days(400)), "0 sec. ago");
}

// Months and days are the calendar's, in the zone it is given: the same date a month back is a
// month however short that month, and a day that lost an hour is still a day.
TEST(RelativeDateFormatter, CountsMonthsAndDaysOnTheCalendarOfItsZone) {
  const RelativeDateFormatter utc("en", "UTC");
  const Date marchFirst = sys_days{2023y / March / 1} + 12h;
  EXPECT_EQ(phraseOf(utc, sys_days{2023y / February / 1} + 12h, marchFirst), "1 mo. ago")
      << "28 days, yet a month";
  EXPECT_EQ(phraseOf(utc, sys_days{2023y / February / 2} + 12h, marchFirst), "3 wk. ago");

  // New York moved its clocks forward in the night of 10 March 2024: noon to noon is 23 hours.
  const Date noonBefore = sys_days{2024y / March / 9} + 17h;  // 12:00 EST
  const Date noonAfter = sys_days{2024y / March / 10} + 16h;  // 12:00 EDT
  EXPECT_EQ(phraseOf(RelativeDateFormatter("en", "America/New_York"), noonBefore, noonAfter),
            "1 day ago");
  EXPECT_EQ(phraseOf(utc, noonBefore, noonAfter), "23 hr. ago");
}

TEST(RelativeDateFormatter, WordsFollowTheLanguageAndItsRegion) {
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"ko", "1시간 전"},     {"ko_KR", "1시간 전"}, {"en", "1 hr. ago"},
      {"en_US", "1 hr. ago"}, {"en_GB", "1 hr ago"}, {"de_DE", "vor 1 Std."},
  };
  for (const auto& [locale, expected] : rows) {
    SCOPED_TRACE(locale);
    const RelativeDateFormatter formatter(locale, "UTC");
    EXPECT_EQ(formatter.failure(), std::nullopt);
    EXPECT_EQ(phraseOf(formatter, kNow - 1h), expected);
  }
}

TEST(RelativeDateFormatter, CountsInTheUsersZoneWhenGivenNone) {
  const RelativeDateFormatter formatter("ko");
  EXPECT_EQ(formatter.failure(), std::nullopt);
  EXPECT_EQ(phraseOf(formatter, kNow - 2h), "2시간 전");
}

}  // namespace
}  // namespace orva
