#include "host_lines.h"

#include <gtest/gtest.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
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

// A process's ids in its status, from the namespace of the /proc it was read from inward.
std::vector<pid_t> namespaceIdsOf(const std::filesystem::path& processFolder) {
  std::ifstream status(processFolder / "status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("NSpid:")) continue;
    std::istringstream fields(line.substr(6));
    std::vector<pid_t> ids;
    for (pid_t id = 0; fields >> id;) ids.push_back(id);
    return ids;
  }
  return {};
}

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

// The id the journal knows `process` by. The journal records the machine's process ids; a test run
// in a process namespace of its own (tests/support/in_a_process_space_of_its_own) knows its
// processes by the namespace's, and finds the machine's in the machine's /proc, which that launcher
// keeps readable: the process there whose innermost id is `process`, in this test's namespace.
// Elsewhere the two are one. Nothing when the process is gone.
std::optional<pid_t> journalIdOf(pid_t process) {
  const char* machineProc = std::getenv("ORVA_TEST_MACHINE_PROC");
  if (machineProc == nullptr) return process;
  std::error_code error;
  const auto ours = std::filesystem::read_symlink("/proc/self/ns/pid", error);
  for (const auto& entry : std::filesystem::directory_iterator(machineProc, error)) {
    const auto ids = namespaceIdsOf(entry.path());
    if (ids.size() < 2 || ids.back() != process) continue;
    if (std::filesystem::read_symlink(entry.path() / "ns" / "pid", error) == ours) {
      return ids.front();
    }
  }
  return std::nullopt;
}

}  // namespace

HostLines::HostLines(std::filesystem::path logFile, Finder running)
    : logFile_(std::move(logFile)),
      running_(std::move(running)),
      since_(std::chrono::system_clock::now()) {}

void HostLines::follow(pid_t process) {
  if (process <= 0 || std::find(followed_.begin(), followed_.end(), process) != followed_.end()) {
    return;
  }
  followed_.push_back(process);
  if (const auto id = journalIdOf(process)) journalIds_.push_back(*id);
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
  if (journalIds_.empty()) return {};
  waitForTheJournalToCatchUp();
  return JournalLogReader(journalIds_).read(since_);
}

}  // namespace orva::test
