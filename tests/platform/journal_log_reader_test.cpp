#include "platform/log/journal_log_reader.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "support/environment_value.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// journalctl is looked up on the PATH; the test's own says what it was asked. Matches of one field
// are alternatives to journalctl and those of different fields are all required, so each process
// goes as a match of its own after the subsystem's.
TEST(JournalLogReader, AsksForTheSubsystemAndAnyOfTheProcessesItWasGiven) {
  struct Case {
    const char* name;
    std::vector<pid_t> processes;
    std::string matches;
  };
  const Case cases[] = {
      {"every copy", {}, "ORVA_SUBSYSTEM=com.ondrelo.quillbeamapp"},
      {"one process", {812}, "ORVA_SUBSYSTEM=com.ondrelo.quillbeamapp _PID=812"},
      {"several processes",
       {812, 4096, 31},
       "ORVA_SUBSYSTEM=com.ondrelo.quillbeamapp _PID=812 _PID=4096 _PID=31"},
  };
  test::TempDir tools;
  const auto tool = tools / "journalctl";
  std::ofstream(tool) << "#!/bin/sh\necho \"asked: $*\"\n";
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  const test::EnvironmentValue path("PATH", tools.path().string());
  // 2026-12-13 09:00:00.750 UTC: the tool is asked from the whole second.
  const Date since = sys_days(2026y / December / 13) + 9h + 750ms;
  for (const Case& c : cases) {
    EXPECT_EQ(JournalLogReader(c.processes).read(since),
              "asked: --no-pager --quiet --output=short-iso-precise --since=@1797152400 " +
                  c.matches + "\n")
        << c.name;
  }
}

}  // namespace
}  // namespace orva
