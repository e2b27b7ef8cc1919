#include <gmock/gmock.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "platform/text/relative_date_formatter.h"
#include "platform/text/short_time_formatter.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

const Date kFixedNow = Date{} + 20'000h;

// What each formatter writes for a date, so one table of bad locales and zones covers both.
std::variant<std::string, DateFormatFailure> written(const RelativeDateFormatter& formatter) {
  return formatter.phrase(kFixedNow - 1h, kFixedNow);
}
std::variant<std::string, DateFormatFailure> written(const ShortTimeFormatter& formatter) {
  return formatter.time(kFixedNow);
}

template <class Formatter>
class DateFormatFailureTest : public testing::Test {};

using Formatters = testing::Types<RelativeDateFormatter, ShortTimeFormatter>;
TYPED_TEST_SUITE(DateFormatFailureTest, Formatters);

TYPED_TEST(DateFormatFailureTest, AnUnusableLocaleOrZoneIsAFailureOfItsKindAndNeverAText) {
  using Kind = DateFormatFailure::Kind;
  struct Row {
    const char* name;
    std::string locale;
    std::string zone;
    Kind kind;
  };
  const std::vector<Row> rows = {
      {"empty locale", "", "UTC", Kind::badLocale},
      {"overlong locale", std::string(300, 'k'), "UTC", Kind::badLocale},
      {"locale with a NUL", std::string("ko\0en", 5), "UTC", Kind::badLocale},
      {"unknown zone", "ko", "Nowhere/Atlantis", Kind::badTimeZone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TypeParam formatter(row.locale, row.zone);
    ASSERT_TRUE(formatter.failure().has_value());
    EXPECT_EQ(formatter.failure()->kind, row.kind);
    const auto text = written(formatter);
    ASSERT_TRUE(std::holds_alternative<DateFormatFailure>(text));
    EXPECT_EQ(std::get<DateFormatFailure>(text).kind, row.kind);
  }
}

}  // namespace
}  // namespace orva
