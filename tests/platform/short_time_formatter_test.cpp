// A time of day in a locale's short style through ICU: the date left out, the language's and
// region's own way of writing the time, the zone whose clocks it reads, and what it says when
// ICU cannot do it.
#include "platform/text/short_time_formatter.h"

#include <gmock/gmock.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

namespace orva {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using Failure = ShortTimeFormatter::Failure;

// An afternoon in UTC: the next day already in Seoul.
const Date kAfternoon = sys_days{2024y / April / 17} + 15h + 7min + 42s;

std::string timeOf(const ShortTimeFormatter& formatter, Date date) {
  const auto time = formatter.time(date);
  if (const auto* failure = std::get_if<Failure>(&time)) {
    ADD_FAILURE() << "no time: " << failure->description;
    return {};
  }
  return std::get<std::string>(time);
}

TEST(ShortTimeFormatter, WritesTheTimeOfDayAloneInTheLocalesShortStyle) {
  struct Row {
    const char* locale;
    const char* expected;
  };
  // ICU 72 keeps the English day period apart with a narrow no-break space.
  const std::vector<Row> rows = {
      {"ko", "오후 3:07"},       {"ko_KR", "오후 3:07"}, {"en", "3:07\u202FPM"},
      {"en_US", "3:07\u202FPM"}, {"en_GB", "15:07"},     {"en_DE", "15:07"},
      {"de_DE", "15:07"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.locale);
    const ShortTimeFormatter formatter(row.locale, "UTC");
    EXPECT_EQ(formatter.failure(), std::nullopt);
    EXPECT_EQ(timeOf(formatter, kAfternoon), row.expected);
  }
}

TEST(ShortTimeFormatter, ReadsTheClocksOfItsZone) {
  EXPECT_EQ(timeOf(ShortTimeFormatter("ko", "Asia/Seoul"), kAfternoon), "오전 12:07");
  EXPECT_EQ(timeOf(ShortTimeFormatter("en_GB", "America/New_York"), kAfternoon), "11:07");
  // The user's own zone when given none: some time, whatever the machine's zone is.
  const ShortTimeFormatter users("en_GB");
  EXPECT_EQ(users.failure(), std::nullopt);
  EXPECT_THAT(timeOf(users, kAfternoon), testing::MatchesRegex("[0-9]{2}:[0-9]{2}"));
}

TEST(ShortTimeFormatter, SecondsAndTheDayChangeNothingButTheMinute) {
  const ShortTimeFormatter formatter("en_GB", "UTC");
  EXPECT_EQ(timeOf(formatter, kAfternoon - 42s), "15:07");
  EXPECT_EQ(timeOf(formatter, kAfternoon + days(400)), "15:07");
  EXPECT_EQ(timeOf(formatter, kAfternoon + 18s), "15:08");
  EXPECT_EQ(timeOf(formatter, Date{}), "00:00");
}

}  // namespace
}  // namespace orva
