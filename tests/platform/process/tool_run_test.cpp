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

}  // namespace
}  // namespace orva
