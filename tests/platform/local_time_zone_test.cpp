/*
 * Checks the zone name and UTC offset that LocalTimeZone::at gives for several values of TZ, each
 * set by a ZoneVariable that restores the environment before the next case.
 */
#include "platform/machine/local_time_zone.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace orva {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Sets TZ for one test and puts back what was there.
class ZoneVariable {
 public:
  explicit ZoneVariable(const char* value) {
    // Copied before setenv, which may invalidate the text getenv points to.
    if (const char* before = std::getenv("TZ")) before_ = before;
    ::setenv("TZ", value, 1);
  }
  ~ZoneVariable() {
    if (before_) {
      ::setenv("TZ", before_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }

 private:
  // None means TZ was not set, and the destructor then removes it.
  std::optional<std::string> before_;
};

TEST(LocalTimeZone, NamesTheZoneTzGivesWithItsOffsetAtTheDate) {
  struct Case {
    const char* tz;
    Date at;
    std::string identifier;
    seconds offset;
  };
  const Date winter = sys_days(2026y / January / 15) + 12h;
  const Date summer = sys_days(2026y / July / 15) + 12h;
  // A leading colon and the zoneinfo folder are not part of the identifier. Berlin comes twice,
  // with 1h in January and 2h in July, so the offset must follow the given date and not today's.
  const Case cases[] = {
      {"Asia/Seoul", winter, "Asia/Seoul", 9h},
      {":America/St_Johns", winter, "America/St_Johns", -(3h + 30min)},
      {"/usr/share/zoneinfo/Europe/Berlin", winter, "Europe/Berlin", 1h},
      {"Europe/Berlin", summer, "Europe/Berlin", 2h},
      {"", summer, "UTC", 0s},
  };
  for (const Case& c : cases) {
    ZoneVariable zone(c.tz);
    const LocalTimeZone found = LocalTimeZone::at(c.at);
    EXPECT_EQ(found.identifier, c.identifier) << c.tz;
    EXPECT_EQ(found.offset, c.offset) << c.tz;
  }
}

}  // namespace
}  // namespace orva
