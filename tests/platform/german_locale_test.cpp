// The tests' German locale: built without touching the machine's locales, it gives this process
// and a child a decimal comma, and this process its own locale back afterwards.
#include "support/german_locale.h"

#include <gmock/gmock.h>

#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/tool_run.h"

namespace orva {
namespace {

using test::GermanLocale;

std::string printed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string toChars(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return std::string(text, end.ptr);
}

TEST(GermanLocale, GivesThisProcessADecimalCommaUntilTheScopeEnds) {
  const GermanLocale& german = GermanLocale::shared();
  ASSERT_TRUE(german.ready()) << german.problem();
  const auto locpath = [] {
    const char* value = std::getenv("LOCPATH");
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto locpathBefore = locpath();
  ASSERT_EQ(printed(1.5), "1.5");
  {
    const GermanLocale::Scope scope(german);
    ASSERT_TRUE(scope.active());
    EXPECT_EQ(printed(1.5), "1,5");
    EXPECT_EQ(toChars(1.5), "1.5") << "to_chars ignores the locale";
  }
  EXPECT_EQ(printed(1.5), "1.5");
  EXPECT_EQ(locpath(), locpathBefore);
}

TEST(GermanLocale, GivesAChildProcessADecimalComma) {
  const GermanLocale& german = GermanLocale::shared();
  ASSERT_TRUE(german.ready()) << german.problem();
  std::vector<std::string> arguments = german.environment();
  arguments.insert(arguments.end(), {"locale", "decimal_point"});
  EXPECT_EQ(runTool("/usr/bin/env", arguments, std::chrono::seconds(10)), ",\n");
}

}  // namespace
}  // namespace orva
