#include <gmock/gmock.h>

#include <filesystem>
#include <string>

#include "app/update_steps.h"
#include "install/bundle_fixture.h"
#include "platform/app_identity.h"
#include "platform/settings/settings.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;

// Whatever the feed said, the copy itself must be newer than the running build (0 for this
// unbundled test program); the place is not touched.
TEST(UpdateSteps, TheInstallRefusesAStagedCopyThatIsNotNewer) {
  const test::TempDir home;
  const auto place = home / "opt" / "orva-host";
  fs::create_directories(place);
  auto settings = std::make_shared<Settings>(home / "settings.json");
  const auto steps = UpdateSteps::thisMachine(settings, place, nullptr);
  for (const std::string build : {"0", "-3", "not a build"}) {
    const test::BundleFixture staged;
    staged.writeInfo(std::string(kBundleIdentifier), build);
    const auto result = steps.install(staged.bundle());
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << build;
    EXPECT_THAT(std::get<std::string>(result),
                testing::MatchesRegex("build -?[0-9]+ is not newer than the running build 0"));
    EXPECT_TRUE(fs::is_empty(place));
    EXPECT_EQ(settings->value("update.oldCopy"), std::nullopt);
  }
}

}  // namespace
}  // namespace orva
