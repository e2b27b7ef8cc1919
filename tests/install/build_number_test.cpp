// The one reading of a build number, which every reader of one goes through: Info.json's
// CFBundleVersion of a copy on disk and of the running copy, the instance guard's rivals, the
// signing program and the update watcher's launch values.
#include "install/build_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace orva {
namespace {

TEST(BuildNumber, IsTheWholeTextAsADecimalIntegerWithAtMostOneLeadingSign) {
  const struct {
    std::string_view text;
    std::optional<std::int64_t> number;
  } rows[] = {
      // accepted
      {"57", 57},
      {"+57", 57},  // "a leading plus sign counts as build 57"
      {"-3", -3},
      {"0", 0},
      {"007", 7},
      {"+0", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      // refused
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"++5", std::nullopt},
      {"--5", std::nullopt},
      {"57a", std::nullopt},  // "one with a trailing letter counts as 0"
      {" 57", std::nullopt},
      {"57 ", std::nullopt},
      {"+ 57", std::nullopt},
      {"1.4", std::nullopt},
      {"5e1", std::nullopt},
      {"0x39", std::nullopt},
      {"٥٧", std::nullopt},  // digits of another script
      {std::string_view("5\0"
                        "7",
                        3),
       std::nullopt},
      {"9223372036854775808", std::nullopt},  // past 64 bits
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(BuildNumber::read(row.text), row.number) << '"' << row.text << '"';
  }
}

}  // namespace
}  // namespace orva
