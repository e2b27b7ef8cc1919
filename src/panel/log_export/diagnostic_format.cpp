/*
 * Builds the plain text of a diagnostic report: a title, lines for the app and the time, a
 * divider, then the log. With a limit, the log is first cut to its newest part, and the header
 * says so only if something was dropped. The kept text is decoded and then redacted before it is
 * appended.
 */
#include "panel/log_export/diagnostic_format.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "platform/bytes.h"
#include "protocol/unicode_text.h"

namespace orva::DiagnosticFormat {
namespace {

constexpr std::size_t kKilobyte = 1024;

std::string orUnknown(const std::optional<std::string>& value) { return value.value_or("?"); }

std::string systemText(const MachineFacts& facts) {
  // With both facts missing the answer is a single "?", not "?, kernel ?".
  if (!facts.systemName && !facts.kernelRelease) return "?";
  return orUnknown(facts.systemName) + ", kernel " + orUnknown(facts.kernelRelease);
}

std::string modelText(const MachineFacts& facts) {
  if (facts.vendor && facts.product) return *facts.vendor + " " + *facts.product;
  // At most one of the two is known here, so this gives that one or "?".
  return facts.vendor.value_or(facts.product.value_or("?"));
}

// "2026-12-16 18:15:02 · Asia/Seoul (+09:00)", in the zone's own time and never in the user's
// locale: the reader may be anywhere.
std::string takenText(Date at, const LocalTimeZone& zone) {
  using namespace std::chrono;
  // Adding the offset first makes the date and clock below come out in local time.
  const auto local = floor<seconds>(at) + zone.offset;
  // floor rounds towards the past, so the time of day is not negative even before 1970.
  const auto day = floor<days>(local);
  const year_month_day date(day);
  const hh_mm_ss time(local - day);
  const auto offsetMinutes = duration_cast<minutes>(zone.offset).count();
  // The sign is printed apart from the digits: an offset of -210 minutes becomes "-03:30", where
  // dividing the signed value would put a minus on both parts.
  const auto magnitude = std::abs(offsetMinutes);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} · {} ({}{:02}:{:02})",
                     static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), zone.identifier,
                     offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

// 0 stays 0, 1 becomes 1 and 1025 becomes 2, so a short tail is not reported as 0 KB.
std::size_t kilobytesRoundedUp(std::size_t bytes) { return (bytes + kKilobyte - 1) / kKilobyte; }

}  // namespace

std::string appSummary(std::string_view title, const MachineFacts& facts) {
  return fmt::format("ORVA for Mac {} · {} · {}", title, systemText(facts), modelText(facts));
}

// Gives the offset where the kept tail starts, moved past the first line feed in the window to
// drop a partial line. For "ab\ncd\nef" and a keep of 4 the window starts at 4, the feed is at 5
// and the tail is "ef".
std::size_t cutOffset(std::string_view data, std::size_t keep) {
  if (data.size() <= keep) return 0;
  const std::size_t windowStart = data.size() - keep;
  const std::size_t feed = data.find('\n', windowStart);
  if (feed != std::string_view::npos) return feed + 1;
  // A window without a line feed is kept whole, though it may start in the middle of a line.
  return windowStart;
}

std::string report(std::string_view app, Date at, std::string_view log,
                   std::optional<std::size_t> limit, const LocalTimeZone& zone,
                   const LogRedaction& redaction) {
  // No limit means a cut of 0: the whole log, and no "lines:" entry.
  const std::size_t cut = limit ? cutOffset(log, *limit) : 0;
  const std::string_view tail = log.substr(cut);
  std::string text = "ORVA diagnostic log\n";
  text += fmt::format("app: {}\n", app);
  text += fmt::format("taken: {}\n", takenText(at, zone));
  if (cut > 0) {
    text += fmt::format("lines: the newest {} KB of {} KB\n", kilobytesRoundedUp(tail.size()),
                        kilobytesRoundedUp(log.size()));
  }
  text += "----\n";
  if (tail.empty()) return text + "(no lines yet)\n";
  // The cut counts bytes and can split a character, so decoding comes before redaction.
  return text + redaction.apply(UnicodeText::decodeLenient(viewOf(tail)));
}

}  // namespace orva::DiagnosticFormat
