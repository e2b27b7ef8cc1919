/*
 * Checks how log lines are chosen by their stamps, first on plain text through linesSince and then
 * on files through read. Both use kSince as the cut-off: a line stamped at or after it is kept,
 * and a line without a stamp shares the fate of the stamped line before it. The file tests add the
 * rotated file, which has the same name with .1 at the end and is read before the current one.
 */
#include "platform/log/log_file_reader.h"

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/log/file_sink.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// sys_days counts in UTC, so this is exactly the stamp 2026-12-13T09:00:00.000Z in the cases
// below.
const Date kSince = sys_days(2026y / December / 13) + 9h;

// The temporary stream closes at the end of the statement, so the text is in the file before a
// reader opens it.
void writeLogFile(const std::filesystem::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

TEST(LogFileLines, KeepsTheLinesStampedSinceTheDateWithTheirContinuations) {
  struct Case {
    const char* name;
    std::string text;
    std::string kept;
  };
  // The first case holds both sides of the limit: 08:59:59.999 is dropped and 09:00:00.000 is
  // kept.
  const Case cases[] = {
      {"older and newer",
       "2026-12-13T08:59:59.999Z default app: old\n"
       "2026-12-13T09:00:00.000Z default app: just in\n"
       "2026-12-16T10:00:00.000Z error server: new\n",
       "2026-12-13T09:00:00.000Z default app: just in\n"
       "2026-12-16T10:00:00.000Z error server: new\n"},
      {"a message with a line feed goes with its line",
       "2026-12-12T09:00:00.000Z default app: old first\nold rest\n"
       "2026-12-14T09:00:00.000Z default app: new first\nnew rest\n",
       "2026-12-14T09:00:00.000Z default app: new first\nnew rest\n"},
      {"a line of unknown age at the start is left out",
       "rest of a rotated line\n2026-12-14T09:00:00.000Z default app: new\n",
       "2026-12-14T09:00:00.000Z default app: new\n"},
      {"a last line without a line feed", "2026-12-14T09:00:00.000Z default app: cut off",
       "2026-12-14T09:00:00.000Z default app: cut off"},
      {"a stamp that is no date", "2026-13-40T09:00:00.000Z default app: odd\n", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogFileReader::linesSince(c.text, kSince), c.kept) << c.name;
  }
}

// The reader understands the stamps the file sink writes, and reads the rotated file first.
TEST(LogFileReader, ReadsTheRotatedFileFirstAndDropsOldLines) {
  test::TempDir folder;
  const auto file = folder / "orva-host.log";
  {
    FileSink sink(file, 150);  // room for about two lines: the first ones rotate away
    sink.write({kSince - 24h, LogCategory::app, LogLevel::notice, "four days old"});
    sink.write({kSince + 1h, LogCategory::server, LogLevel::notice, "first kept"});
    // The two lines before take 52 bytes each, 104 together. This one needs 51 more and would pass
    // 150, so the file is rotated first and the kept lines end up spread over both files.
    sink.write({kSince + 2h, LogCategory::server, LogLevel::error, "second kept"});
    sink.write({kSince + 3h, LogCategory::session, LogLevel::info, "third kept"});
  }
  // Without a rotated file the expected text would say nothing about the order of reading.
  ASSERT_TRUE(std::filesystem::exists(folder / "orva-host.log.1"));
  LogFileReader reader(file);
  EXPECT_EQ(reader.read(kSince),
            "2026-12-13T10:00:00.000Z default server: first kept\n"
            "2026-12-13T11:00:00.000Z error server: second kept\n"
            "2026-12-13T12:00:00.000Z info session: third kept\n");
}

TEST(LogFileReader, MissingFilesGiveNothingAndAnUnreadableOneSaysSo) {
  test::TempDir folder;
  const auto file = folder / "orva-host.log";
  // Missing files are normal before anything was logged, so they leave no message.
  EXPECT_EQ(LogFileReader(file).read(kSince), "");

  // A folder in the file's place cannot be read, even by root.
  std::filesystem::create_directory(folder / "orva-host.log.1");
  writeLogFile(file, "2026-12-14T09:00:00.000Z default app: new\n");
  // The message stands where the rotated file's lines would be, and the current file is still read
  // after it.
  EXPECT_EQ(LogFileReader(file).read(kSince),
            "orva-host.log.1 could not be read: Is a directory\n"
            "2026-12-14T09:00:00.000Z default app: new\n");
}

}  // namespace
}  // namespace orva
