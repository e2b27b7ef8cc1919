#include "host_lines.h"

#include <gtest/gtest.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "host_bundle.h"
#include "platform/log/journal_log_reader.h"
#include "platform/log/journal_sink.h"
#include "platform/process/tool_run.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;

// The field of the test's own lines, which nothing else in the journal has.
constexpr const char* kReadPointField = "ORVA_E2E_READ_POINT";

// Sends the journal a line of the test's own and waits until journalctl gives it back. The journal
// takes lines over one socket, in the order they were sent, and stores each before it takes the
// next: once this line is back, so is every line a process sent before it, and a read is not
// left behind by a journal that is busy. Fails the test when the line does not come back.
void waitForTheJournalToCatchUp() {
  static std::atomic<unsigned> count;
  const auto point = std::to_string(::getpid()) + "-" + std::to_string(++count) + "-" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const int sent =
      sd_journal_send("MESSAGE=whole-program test: journal read up to %s", point.c_str(),
                      "PRIORITY=7", "%s=%s", kReadPointField, point.c_str(), nullptr);
  ASSERT_EQ(sent, 0) << "the journal took no line of the test's: " << sent;
  const std::vector<std::string> arguments = {"--no-pager", "--quiet", "--output=cat",
                                              std::string(kReadPointField) + "=" + point};
  std::string answer;
  const bool back = waitUntil(
      [&] {
        answer = runToolToTheEnd("journalctl", arguments).output;
        return answer.find(point) != std::string::npos;
      },
      10s);
  ASSERT_TRUE(back) << "journalctl did not give back the test's own line within 10 s: " << answer;
}

}  // namespace

HostLines::HostLines(std::filesystem::path logFile, Finder running)
    : logFile_(std::move(logFile)),
      running_(std::move(running)),
      since_(std::chrono::system_clock::now()) {}

void HostLines::follow(pid_t process) {
  if (process > 0 && std::find(followed_.begin(), followed_.end(), process) == followed_.end()) {
    followed_.push_back(process);
  }
}

std::string HostLines::text() {
  // The host makes the same choice at its start.
  return JournalSink::isAvailable() ? journalText() : hostFileText(logFile_);
}

std::string HostLines::journalText() {
  if (running_) {
    for (const pid_t process : running_()) follow(process);
  }
  // Without a process the journal would give every copy's lines.
  if (followed_.empty()) return {};
  waitForTheJournalToCatchUp();
  return JournalLogReader(followed_).read(since_);
}

}  // namespace orva::test
