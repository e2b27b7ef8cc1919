#include "install/build_number.h"

#include <charconv>

namespace orva {

std::optional<std::int64_t> BuildNumber::read(std::string_view text) {
  // from_chars takes a minus but no plus; a plus must not let a minus in after it ("+-5").
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, value);
  if (text.empty() || problem != std::errc{} || stop != end) return std::nullopt;
  return value;
}

}  // namespace orva
