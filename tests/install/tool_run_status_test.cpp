#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <csignal>

#include "install/update_client.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

// A descriptor the test holds open without close-on-exec, as a listening socket of the app
// might be.
class InheritableDescriptor {
 public:
  InheritableDescriptor() : fd_(::open("/dev/null", O_RDONLY)) {}
  ~InheritableDescriptor() { ::close(fd_); }
  InheritableDescriptor(const InheritableDescriptor&) = delete;
  InheritableDescriptor& operator=(const InheritableDescriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::int32_t shell(const std::string& script, std::vector<std::string> arguments = {}) {
  arguments.insert(arguments.begin(), {"-c", script, "sh"});
  return UpdateClient::run("/bin/sh", arguments);
}

TEST(UpdateClientRun, GivesTheToolsStatus) {
  EXPECT_EQ(shell("exit 0"), 0);
  EXPECT_EQ(shell("exit 3"), 3);
  EXPECT_EQ(shell("kill -TERM $$"), 128 + SIGTERM);
  EXPECT_EQ(UpdateClient::run("/nonexistent/tool", {}), -1);
  EXPECT_EQ(UpdateClient::run("sh", {"-c", "exit 0"}), -1) << "no search of the PATH";
}

TEST(UpdateClientRun, PassesArgumentsAsTheyAreWithoutAShell) {
  test::TempDir scratch;
  const auto marker = scratch / "made";
  const std::string tricky = "a b; touch " + marker.string() + " $(touch " + marker.string() + ")";
  EXPECT_EQ(shell("[ \"$#\" = 2 ] && [ \"$1\" = \"$2\" ]", {tricky, tricky}), 0);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(UpdateClientRun, HandsOnOnlyTheFirstThreeDescriptorsWithOutputDiscarded) {
  InheritableDescriptor open;
  ASSERT_GE(open.fd(), 3);
  const auto fd = std::to_string(open.fd());
  EXPECT_EQ(shell("[ -e /proc/$$/fd/0 ] && [ ! -e /proc/$$/fd/" + fd + " ]"), 0);
  EXPECT_EQ(shell("[ \"$(readlink /proc/$$/fd/1)\" = /dev/null ] && "
                  "[ \"$(readlink /proc/$$/fd/2)\" = /dev/null ]"),
            0);
}

}  // namespace
}  // namespace orva
