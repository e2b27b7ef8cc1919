// Two paths to one item, and where this process may write.
#include "platform/path_facts.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;

TEST(PathFacts, SameItemFollowsLinksAndNamesAndNothingElse) {
  test::TempDir scratch;
  fs::create_directories(scratch / "app");
  std::ofstream(scratch / "file") << "x";
  std::ofstream(scratch / "twin") << "x";
  fs::create_hard_link(scratch / "file", scratch / "hard");
  fs::create_symlink(scratch / "app", scratch / "link");
  struct Case {
    const char* name;
    fs::path a, b;
    bool same;
  };
  const std::vector<Case> cases{
      {"itself", scratch / "app", scratch / "app", true},
      {"through a link", scratch / "link", scratch / "app", true},
      {"another name of the folder", scratch / "app" / "..", scratch.path(), true},
      {"a hard link", scratch / "hard", scratch / "file", true},
      {"equal contents", scratch / "twin", scratch / "file", false},
      {"one missing", scratch / "gone", scratch / "file", false},
      {"both missing", scratch / "gone", scratch / "gone", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PathFacts::sameItem(c.a, c.b), c.same);
  }
}

TEST(PathFacts, WritableByUsOnlyWhereTheKernelLetsUsWrite) {
  test::TempDir scratch;
  fs::create_directories(scratch / "open");
  EXPECT_TRUE(PathFacts::writableByUs(scratch / "open"));
  EXPECT_FALSE(PathFacts::writableByUs(scratch / "missing"));
  fs::create_directories(scratch / "closed");
  ::chmod((scratch / "closed").c_str(), 0555);
  // The superuser writes whatever the mode says.
  EXPECT_EQ(PathFacts::writableByUs(scratch / "closed"), ::geteuid() == 0);
}

}  // namespace
}  // namespace orva
