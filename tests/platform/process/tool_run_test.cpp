#include "platform/process/tool_run.h"

#include <gmock/gmock.h>

#include <chrono>

namespace orva {
namespace {

using namespace std::chrono_literals;

TEST(ToolRun, GivesWhatASuccessfulToolPrinted) {
  EXPECT_EQ(runTool("/bin/sh", {"-c", "printf 'at 0:1\\n'; echo hidden >&2"}, 2000ms), "at 0:1\n");
}

TEST(ToolRun, GivesNothingForAFailureOrAMissingTool) {
  EXPECT_EQ(runTool("/bin/sh", {"-c", "echo partial; exit 3"}, 2000ms), std::nullopt);
  EXPECT_EQ(runTool("/nonexistent/tool", {}, 2000ms), std::nullopt);
}

// Arguments are never read by a shell.
TEST(ToolRun, PassesArgumentsAsTheyAre) {
  EXPECT_EQ(runTool("/bin/echo", {"a;", "$(b)", "*"}, 2000ms), "a; $(b) *\n");
}

TEST(ToolRun, KillsAToolThatOutstaysItsLimit) {
  for (const char* script : {"sleep 5", "exec >&-; sleep 5"}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runTool("/bin/sh", {"-c", script}, 200ms), std::nullopt) << script;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << script;
  }
}

// Output and errors share one pipe, in the order the tool wrote them, whatever its status.
TEST(ToolRunToTheEnd, GivesEverythingTheToolSaidAndItsStatus) {
  struct Case {
    const char* script;
    std::string output;
    int status;
  };
  const Case cases[] = {
      {"echo out; echo err >&2; echo out again", "out\nerr\nout again\n", 0},
      {"echo partial; echo broke >&2; exit 3", "partial\nbroke\n", 3},
      {"kill -TERM $$", "", 128 + 15},
  };
  for (const Case& c : cases) {
    const ToolTranscript run = runToolToTheEnd("sh", {"-c", c.script});
    EXPECT_EQ(run.startFailure, std::nullopt) << c.script;
    EXPECT_EQ(run.output, c.output) << c.script;
    EXPECT_EQ(run.status, c.status) << c.script;
  }
}

// Far more than a pipe holds: the tool would stall if its exit were awaited first.
TEST(ToolRunToTheEnd, ReadsOutputLargerThanThePipe) {
  const ToolTranscript run = runToolToTheEnd("sh", {"-c", "head -c 3000000 /dev/zero; exit 4"});
  EXPECT_EQ(run.output.size(), 3'000'000u);
  EXPECT_EQ(run.status, 4);
}

TEST(ToolRunToTheEnd, SaysWhyAToolDidNotStart) {
  const ToolTranscript missing = runToolToTheEnd("orva-no-such-tool", {});
  EXPECT_EQ(missing.startFailure, "No such file or directory");
  EXPECT_EQ(missing.output, "");
}

}  // namespace
}  // namespace orva
