#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/dispatch/clock.h"
#include "platform/text/date_format_failure.h"

namespace orva {

// How long ago a date was, in the short words of a language ("1시간 전", "1 hr. ago",
// "vor 3 Tagen"), through ICU. The count is of the largest unit (year, month, week, day, hour,
// minute, second) of which at least one whole one has passed, counted on the calendar: the same
// day last month is "1 month ago" however long that month was, and a day that lost an hour to
// daylight saving time is still a day.
class RelativeDateFormatter {
 public:
  // Why no phrase can be made. The description (ICU's error name) is for the log only.
  using Failure = DateFormatFailure;
  using Phrase = std::variant<std::string, Failure>;

  // `localeID` as "ko", "ko_KR" or "en_US". Days, months and years are counted in `timeZone`
  // ("Asia/Seoul"); in the user's own when it is empty.
  explicit RelativeDateFormatter(std::string_view localeID, std::string_view timeZone = {});
  ~RelativeDateFormatter();
  RelativeDateFormatter(RelativeDateFormatter&&) noexcept;
  RelativeDateFormatter& operator=(RelativeDateFormatter&&) noexcept;

  // Why this formatter makes no phrases; none when it does.
  const std::optional<Failure>& failure() const { return failure_; }

  // How long before `now` the `date` was. A date after `now` is worded as now ("0초 전"): the
  // phrase only ever looks back.
  Phrase phrase(Date date, Date now) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::optional<Failure> failure_;
};

}  // namespace orva
