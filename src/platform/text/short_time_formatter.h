#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/dispatch/clock.h"
#include "platform/text/date_format_failure.h"

namespace orva {

// A time of day in a locale's short style, without the date ("오후 3:07", "3:07 PM", "15:07"),
// through ICU: when a check last ran is told by its time alone.
class ShortTimeFormatter {
 public:
  // Why no time can be written. The description (ICU's error name) is for the log only.
  using Failure = DateFormatFailure;
  using Time = std::variant<std::string, Failure>;

  // `localeID` as "ko", "ko_KR" or "en_US". The time is the one on the clocks of `timeZone`
  // ("Asia/Seoul"); of the user's own zone when it is empty.
  explicit ShortTimeFormatter(std::string_view localeID, std::string_view timeZone = {});
  ~ShortTimeFormatter();
  ShortTimeFormatter(ShortTimeFormatter&&) noexcept;
  ShortTimeFormatter& operator=(ShortTimeFormatter&&) noexcept;

  // Why this formatter writes no times; none when it does.
  const std::optional<Failure>& failure() const { return failure_; }

  Time time(Date date) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::optional<Failure> failure_;
};

}  // namespace orva
