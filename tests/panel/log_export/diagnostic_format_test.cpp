#include "panel/log_export/diagnostic_format.h"

#include <gmock/gmock.h>

#include <chrono>
#include <string>

namespace orva {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr std::size_t kLimit = DiagnosticFormat::kExportLimit;
const Date kAt = sys_days(2026y / December / 16) + 9h + 15min + 2s + 123ms;
const LocalTimeZone kSeoul{"Asia/Seoul", 9h};
const std::string kApp = "ORVA for Mac 1.4 (52) · Debian GNU/Linux 12 (bookworm), kernel 6.1.0 · ?";
const std::string kHeader =
    "ORVA diagnostic log\n"
    "app: " +
    kApp +
    "\n"
    "taken: 2026-12-16 18:15:02 · Asia/Seoul (+09:00)\n";

std::string reportOf(std::string_view log, std::optional<std::size_t> limit = kLimit) {
  return DiagnosticFormat::report(kApp, kAt, log, limit, kSeoul, LogRedaction());
}

// What follows the header's "----" line.
std::string bodyOf(const std::string& report) {
  const auto end = report.find("----\n");
  return end == std::string::npos ? "<no header end>" : report.substr(end + 5);
}

std::string sizeLineOf(const std::string& report) {
  const auto start = report.find("lines: ");
  if (start == std::string::npos || start > report.find("----\n")) return "<none>";
  return report.substr(start, report.find('\n', start) - start);
}

TEST(DiagnosticReport, HeaderLinesComeInOrderAndEndWithTheSeparatorAndOneLineFeed) {
  EXPECT_EQ(reportOf("first line\nsecond line\n"), kHeader + "----\nfirst line\nsecond line\n");
}

TEST(DiagnosticReport, TakenReadsTheZonesOwnTimeWithItsIdentifierAndOffset) {
  struct Case {
    LocalTimeZone zone;
    std::string taken;
  };
  const Case cases[] = {
      {{"Etc/UTC", 0s}, "taken: 2026-12-16 09:15:02 · Etc/UTC (+00:00)"},
      {{"Asia/Seoul", 9h}, "taken: 2026-12-16 18:15:02 · Asia/Seoul (+09:00)"},
      {{"America/St_Johns", -(3h + 30min)},
       "taken: 2026-12-16 05:45:02 · America/St_Johns (-03:30)"},
      {{"Pacific/Kiritimati", 14h}, "taken: 2026-12-16 23:15:02 · Pacific/Kiritimati (+14:00)"},
      {{"America/Adak", -10h}, "taken: 2026-12-15 23:15:02 · America/Adak (-10:00)"},
  };
  for (const Case& c : cases) {
    const std::string report =
        DiagnosticFormat::report(kApp, kAt, "x\n", kLimit, c.zone, LogRedaction());
    EXPECT_THAT(report, HasSubstr("\n" + c.taken + "\n")) << c.zone.identifier;
  }
  // The next day begins at midnight of the zone, not of UTC.
  const std::string late = DiagnosticFormat::report(kApp, sys_days(2026y / December / 31) + 20h,
                                                    "x\n", kLimit, kSeoul, LogRedaction());
  EXPECT_THAT(late, HasSubstr("taken: 2027-01-01 05:00:00 · Asia/Seoul (+09:00)\n"));
}

// The newest part is kept, cut at the start of a line where the window holds one; the size line
// appears only when something was cut, in kilobytes rounded up.
TEST(DiagnosticReport, KeepsTheNewestBytesFromALineStart) {
  struct Case {
    const char* name;
    std::string log;
    std::string sizeLine;
    std::string body;
  };
  const std::string window(kLimit - 1, 'n');
  const std::string full(kLimit, 'w');
  const std::string noFeed = "a" + std::string(kLimit, 'b');
  const std::string feedInside =
      "a" + std::string(100, 'b') + "\n" + std::string(kLimit - 101, 'c');
  const std::string feedLast = "a" + std::string(kLimit - 1, 'b') + "\n";
  const Case cases[] = {
      // 200,000 bytes whose last 65,536 begin with a line feed keep the 65,535 after it.
      {"200,000 bytes", std::string(200'000 - kLimit, 'o') + "\n" + window,
       "lines: the newest 64 KB of 196 KB", window},
      {"exactly the limit", full, "<none>", full},
      {"one byte over, no line feed in the window", noFeed, "lines: the newest 64 KB of 65 KB",
       std::string(kLimit, 'b')},
      {"one byte over, a line feed in the window", feedInside, "lines: the newest 64 KB of 65 KB",
       std::string(kLimit - 101, 'c')},
      {"the window's only line feed is its last byte", feedLast, "lines: the newest 0 KB of 65 KB",
       "(no lines yet)\n"},
      {"nothing logged", "", "<none>", "(no lines yet)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report = reportOf(c.log);
    EXPECT_THAT(report, StartsWith(kHeader));
    EXPECT_EQ(sizeLineOf(report), c.sizeLine);
    EXPECT_EQ(bodyOf(report), c.body);
  }
}

TEST(DiagnosticReport, WithoutALimitKeepsTheWholeLog) {
  const std::string log = std::string(200'000, 'z') + "\n";
  const std::string report = reportOf(log, std::nullopt);
  EXPECT_EQ(sizeLineOf(report), "<none>");
  EXPECT_EQ(bodyOf(report), log);
}

TEST(DiagnosticCut, FindsTheFirstLineFeedInTheWindow) {
  struct Case {
    std::string data;
    std::size_t keep;
    std::size_t offset;
  };
  const Case cases[] = {
      {"", 4, 0},          {"abcd", 4, 0},  // fits
      {"abcde", 4, 1},                      // no line feed: exactly the last 4
      {"a\nb\ncde", 4, 4},                  // the window "\ncde": after its first line feed
      {"ab\nc\nde", 4, 5},  // the window "c\nde": the line feed before it does not count
      {"abcde\n", 4, 6},    // only the last byte: nothing kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiagnosticFormat::cutOffset(c.data, c.keep), c.offset) << c.data;
  }
}

// The tool's output is bytes: whatever is not UTF-8 is shown as U+FFFD, never an error. A cut
// through a character leaves its tail, which is replaced too.
TEST(DiagnosticReport, ReplacesIllFormedUtf8) {
  EXPECT_EQ(bodyOf(reportOf("ok \xff\xfe end\n")), "ok \uFFFD\uFFFD end\n");
  EXPECT_EQ(bodyOf(reportOf("half \xED\x95 done\n")), "half \uFFFD done\n");
  const std::string cutThroughHangul =
      std::string(10, 'a') + "\xED\x95\x9C" + std::string(kLimit - 2, 'b');
  EXPECT_EQ(bodyOf(reportOf(cutThroughHangul)), "\uFFFD\uFFFD" + std::string(kLimit - 2, 'b'));
}

// The size line counts the bytes as read, before addresses and passwords are hidden.
TEST(DiagnosticReport, HidesAfterTheCutAndCountsTheBytesAsRead) {
  const std::string line = "2026-12-16T09:15:02.123Z default server: phone at 192.168.1.20:51234\n";
  std::string log;
  while (log.size() < 3 * kLimit) log += line;
  const std::string report =
      DiagnosticFormat::report(kApp, kAt, log, kLimit, kSeoul, LogRedaction({"K7QM-4RTX"}));
  const std::size_t kept = log.size() - DiagnosticFormat::cutOffset(log, kLimit);
  EXPECT_EQ(sizeLineOf(report), "lines: the newest " + std::to_string((kept + 1023) / 1024) +
                                    " KB of " + std::to_string((log.size() + 1023) / 1024) + " KB");
  EXPECT_THAT(report, Not(HasSubstr("192.168")));
  EXPECT_THAT(bodyOf(report),
              StartsWith("2026-12-16T09:15:02.123Z default server: phone at [address]\n"));
  EXPECT_THAT(report, HasSubstr("app: " + kApp + "\n"));  // the header is never touched
}

TEST(DiagnosticAppSummary, NamesTheVersionSystemAndModelWithUnknownPartsAsQuestionMarks) {
  struct Case {
    const char* title;
    MachineFacts facts;
    std::string summary;
  };
  const Case cases[] = {
      {"1.4 (52)",
       {"Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", "LENOVO", "20XW0055GE"},
       "ORVA for Mac 1.4 (52) · Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64 · LENOVO "
       "20XW0055GE"},
      {"? (?)", {}, "ORVA for Mac ? (?) · ? · ?"},
      {"1.4 (?)",
       {"Fedora Linux 40", std::nullopt, std::nullopt, "Mini PC"},
       "ORVA for Mac 1.4 (?) · Fedora Linux 40, kernel ? · Mini PC"},
      {"? (52)",
       {std::nullopt, "6.8.0", "QEMU", std::nullopt},
       "ORVA for Mac ? (52) · ?, kernel 6.8.0 · QEMU"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiagnosticFormat::appSummary(c.title, c.facts), c.summary);
  }
}

}  // namespace
}  // namespace orva
