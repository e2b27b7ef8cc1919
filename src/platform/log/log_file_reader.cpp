/*
 * Reads the rotated log file and then the current one, and returns the lines from a given time on.
 * Each text is cut into lines, and stampOf() tries to read the UTC time at the start of each; a
 * line without one shares the fate of the line before. The stamp's layout must match what
 * FileSink::format() writes, or lines would no longer be recognised.
 */
#include "platform/log/log_file_reader.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <system_error>

#include "platform/file_io.h"

namespace orva {
namespace {

// The digits of `text` at [at, at + count) as a number, none when any is not a digit.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  const char* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, first + count, value);
  // from_chars stops at the first character it cannot use, so "1x" ends early and gives none.
  if (error != std::errc() || end != first + count) return std::nullopt;
  return value;
}

// The time a line of the file sink begins with: "2026-12-16T09:15:02.123Z ...".
std::optional<Date> stampOf(std::string_view line) {
  constexpr std::string_view kShape = "0000-00-00T00:00:00.000Z";
  if (line.size() < kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    // A '0' in the shape stands for a place checked later; every other character must match
    // exactly.
    if (kShape[i] != '0' && line[i] != kShape[i]) return std::nullopt;
  }
  const auto year = digitsAt(line, 0, 4);
  const auto month = digitsAt(line, 5, 2);
  const auto day = digitsAt(line, 8, 2);
  const auto hours = digitsAt(line, 11, 2);
  const auto minutes = digitsAt(line, 14, 2);
  const auto seconds = digitsAt(line, 17, 2);
  const auto millis = digitsAt(line, 20, 3);
  if (!year || !month || !day || !hours || !minutes || !seconds || !millis) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Turns away dates the calendar lacks, such as 2026-02-30.
  if (!date.ok()) return std::nullopt;
  const auto time = std::chrono::sys_days(date).time_since_epoch() + std::chrono::hours(*hours) +
                    std::chrono::minutes(*minutes) + std::chrono::seconds(*seconds) +
                    std::chrono::milliseconds(*millis);
  return Date(std::chrono::duration_cast<Date::duration>(time));
}

}  // namespace

LogFileReader::LogFileReader(std::filesystem::path file) : file_(std::move(file)) {}

std::string LogFileReader::read(Date since) {
  // The rotated file holds the older lines, so reading it first keeps the result in order.
  auto previous = file_;
  previous += ".1";
  return readFile(previous, since) + readFile(file_, since);
}

std::string LogFileReader::readFile(const std::filesystem::path& file, Date since) const {
  std::error_code error;
  const auto contents = readWholeFile(file, error);
  if (contents) return linesSince(*contents, since);
  if (error == std::errc::no_such_file_or_directory) return {};
  // The name alone: the folder above it holds the user's name.
  return file.filename().string() + " could not be read: " + error.message() + "\n";
}

std::string LogFileReader::linesSince(std::string_view text, Date since) {
  std::string kept;
  bool keeping = false;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    const std::string_view line = text.substr(start, end - start);
    // Only a stamped line changes the state. With `since` at 09:15:00, a line of 09:14:59 and an
    // unstamped one after it are dropped, and one of 09:15:02 is kept.
    if (const auto stamp = stampOf(line)) keeping = *stamp >= since;
    if (keeping) kept += line;
    start = end;
  }
  return kept;
}

}  // namespace orva
