/*
 * Checks the log at both ends: what Logger calls pass on to a capture, and what FileSink writes to
 * disk. The Logger tests create the LogCapture before they log and then ask it for lines by
 * category. The FileSink tests write records with one fixed date, so messages of equal length give
 * lines of equal size. The rotation tests rely on that and set their bounds in whole lines.
 */
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/log/file_sink.h"
#include "platform/log/logger.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using testing::ElementsAre;
using namespace std::chrono_literals;

TEST(Logger, LinesReachTheCaptureWithTheirCategoryLevelAndValues) {
  test::LogCapture capture;
  const Logger listener(LogCategory::listener);
  const Logger session(LogCategory::session);
  listener.notice("listener ready on port {}", 47800);
  session.error("session closed: {}", "timed out");
  listener.fault("listener gave up after {} attempts", 5);

  // messages() selects by category alone: the notice and the fault both appear, in the order
  // logged, without the session's line.
  EXPECT_THAT(capture.messages(LogCategory::listener),
              ElementsAre("listener ready on port 47800", "listener gave up after 5 attempts"));
  EXPECT_TRUE(capture.contains(LogCategory::session, LogLevel::error, "session closed: timed out"));
  // The text was logged, but as a notice, so contains() has to compare the level too.
  EXPECT_FALSE(
      capture.contains(LogCategory::listener, LogLevel::error, "listener ready on port 47800"));
}

TEST(Logger, LinesFromManyThreadsAreAllKept) {
  test::LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([t] {
      const Logger log(LogCategory::pipeline);
      for (int i = 0; i < 250; ++i) log.info("frame {} of {}", i, t);
    });
  }
  // The count below is complete only after all threads have ended: 4 times 250 lines make 1000.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(capture.messages(LogCategory::pipeline).size(), 1000u);
}

TEST(LogNames, MatchTheCategoriesAndLevelsOfTheLog) {
  const std::vector<std::pair<LogCategory, std::string_view>> categories = {
      {LogCategory::app, "app"},
      {LogCategory::server, "server"},
      {LogCategory::session, "session"},
      {LogCategory::listener, "listener"},
      {LogCategory::pipeline, "pipeline"},
      {LogCategory::encoder, "encoder"},
      {LogCategory::audio, "audio"},
      {LogCategory::speaker, "speaker"},
      {LogCategory::screenfit, "screenfit"},
      {LogCategory::remote, "remote"},
      {LogCategory::punch, "punch"},
      {LogCategory::power, "power"},
      {LogCategory::install, "install"},
      {LogCategory::update, "update"},
  };
  for (const auto& [category, name] : categories) EXPECT_EQ(categoryName(category), name);
  // A notice is written as "default", unlike the name of its enumerator.
  EXPECT_EQ(levelName(LogLevel::notice), "default");
  EXPECT_EQ(levelName(LogLevel::fault), "fault");
}

std::vector<std::string> linesOf(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

LogRecord record(std::string message) {
  // 1765876502123 ms after the epoch is 2025-12-16T09:15:02.123Z; the milliseconds show that the
  // stamp keeps them.
  return {Date(1'765'876'502'123ms), LogCategory::server, LogLevel::notice, std::move(message)};
}

// The stamp is UTC whatever the zone the program runs in: the log is read back by its stamps.
TEST(FileSink, WritesOneDatedLinePerRecord) {
  const char* zoneBefore = std::getenv("TZ");
  // A copy, since the setenv calls below may invalidate the text zoneBefore points to; later the
  // pointer only tells whether TZ was set.
  const std::string restore = zoneBefore ? zoneBefore : "";
  for (const char* zone : {"UTC", "Asia/Seoul", "America/St_Johns"}) {
    ::setenv("TZ", zone, 1);
    test::TempDir dir;
    FileSink sink(dir / "state" / "orva-host.log");
    sink.write(record("listener ready on port 47800"));
    EXPECT_THAT(
        linesOf(dir / "state" / "orva-host.log"),
        ElementsAre("2025-12-16T09:15:02.123Z default server: listener ready on port 47800"))
        << zone;
  }
  if (zoneBefore) {
    ::setenv("TZ", restore.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
}

TEST(FileSink, NeverGrowsPastItsBoundAndKeepsThePreviousFile) {
  test::TempDir dir;
  const auto path = dir / "orva-host.log";
  const auto lineLength = FileSink::format(record("message 00")).size();
  FileSink sink(path, lineLength * 3);
  // With room for three lines, messages 00 to 02 fill the first file, 03 to 05 the next, and 06
  // and 07 the current one. Only one previous file is kept, so 00 to 02 are gone. The two-digit
  // numbers keep the lines equally long.
  for (int i = 0; i < 8; ++i) sink.write(record(fmt::format("message {:02}", i)));

  auto previous = path;
  // += extends the file name itself, where /= would add a path component.
  previous += ".1";
  EXPECT_LE(std::filesystem::file_size(path), lineLength * 3);
  const auto current = linesOf(path);
  const auto older = linesOf(previous);
  // These stop the test on a wrong count, before back() and front() could touch an empty vector.
  ASSERT_EQ(current.size(), 2u);
  ASSERT_EQ(older.size(), 3u);
  EXPECT_THAT(current.back(), testing::EndsWith("message 07"));
  EXPECT_THAT(older.front(), testing::EndsWith("message 03"));
}

TEST(FileSink, ContinuesAnExistingFileAndCountsItsSize) {
  test::TempDir dir;
  const auto path = dir / "orva-host.log";
  const auto lineLength = FileSink::format(record("message 00")).size();
  { FileSink(path, lineLength * 2).write(record("message 00")); }
  // Message 00 already takes half the bound, so 01 fills it exactly and 02 starts a new file. A
  // sink that counted from zero would leave all three lines in one file.
  FileSink reopened(path, lineLength * 2);
  reopened.write(record("message 01"));
  reopened.write(record("message 02"));  // would pass the bound: starts a new file
  EXPECT_EQ(linesOf(path).size(), 1u);
}

}  // namespace
}  // namespace orva
