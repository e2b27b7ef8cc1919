/*
 * Words the phone list: how many are registered, and for each one whether it is connected or when
 * it was last seen. A detail line tries the live connection first, then a recent sighting, then a
 * relative date, and finally a plain calendar day.
 */
#include "panel/model/device_texts.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <variant>

namespace orva {
namespace {

constexpr std::chrono::seconds kJustNow{60};

// The day of `date` as "2024-03-09" (UTC), where ICU could not word how long ago it was: the
// row still says when, in a form every language reads.
std::string dayOf(Date date) {
  // Flooring, unlike truncation, also puts times before 1970 on the right day.
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(date)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

std::string howLongAgo(Date date, Date now, const RelativeDateFormatter& formatter) {
  auto phrase = formatter.phrase(date, now);
  if (auto* text = std::get_if<std::string>(&phrase)) return std::move(*text);
  return dayOf(date);
}

}  // namespace

std::string registeredPhonesText(std::size_t count, const Texts& texts) {
  if (count < 1) return texts.lookup("등록된 아이폰 없음");
  // The cast gives the argument the 64-bit signed type that %lld stands for.
  return texts.format("등록된 아이폰 %lld대", {static_cast<std::int64_t>(count)});
}

std::string lastSeenText(const PairedDevice& device, Date now,
                         const RelativeDateFormatter& formatter, const Texts& texts) {
  // A last sighting later than now gives a negative difference and counts as just now too; exactly
  // 60 seconds does not.
  if (device.lastSeen && now - *device.lastSeen < kJustNow) return texts.lookup("방금 연결");
  if (!device.lastSeen) {
    return texts.format("등록 %@", {howLongAgo(device.pairedAt, now, formatter)});
  }
  return texts.format("마지막 연결 %@", {howLongAgo(*device.lastSeen, now, formatter)});
}

std::string deviceDetail(const PairedDevice& device, const MacMenuState& state, Date now,
                         const RelativeDateFormatter& formatter, const Texts& texts) {
  // With no connected phone the optional is empty, and every device falls through to its last
  // sighting.
  if (state.connectedDeviceID && *state.connectedDeviceID == device.id) {
    return texts.lookup(state.connectedFromOutside ? "지금 연결됨 · 밖에서" : "지금 연결됨");
  }
  return lastSeenText(device, now, formatter, texts);
}

}  // namespace orva
