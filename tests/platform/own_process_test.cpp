// What this process knows of itself: its id and the program it runs.
#include <gmock/gmock.h>

#include "platform/process/own_executable.h"
#include "platform/process/process_id.h"
#include "platform/process/process_look.h"

namespace orva {
namespace {

TEST(OwnExecutable, IsTheProgramTheKernelRecordsForThisProcess) {
  const auto executable = ownExecutable();
  ASSERT_TRUE(executable.has_value());
  EXPECT_TRUE(executable->is_absolute());
  EXPECT_EQ(executable->filename(), "platform_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(*executable));
  // Another process looks this one up by its id and finds the same program.
  EXPECT_EQ(ProcessLook::executableOf(ownProcessId()), executable);
}

}  // namespace
}  // namespace orva
