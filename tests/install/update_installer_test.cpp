// What the running copy says of its own version.
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "install/update_installer.h"

namespace orva {
namespace {

using Keys = UpdateInstaller::VersionKeys;

TEST(UpdateInstallerVersion, AnUnbundledRunIsBuildZeroWithAnUnknownTitle) {
  EXPECT_EQ(UpdateInstaller::currentBuild(), 0);
  EXPECT_EQ(UpdateInstaller::currentTitle(), "? (?)");
}

TEST(UpdateInstallerVersion, TitleWritesAMissingKeyAsAQuestionMark) {
  EXPECT_EQ(UpdateInstaller::titleOf({"1.4", "57"}), "1.4 (57)");
  EXPECT_EQ(UpdateInstaller::titleOf({"1.4", std::nullopt}), "1.4 (?)");
  EXPECT_EQ(UpdateInstaller::titleOf({std::nullopt, "57"}), "? (57)");
  // The title shows the keys as written, even a build that does not read as a number.
  EXPECT_EQ(UpdateInstaller::titleOf({"1.4", "+57"}), "1.4 (+57)");
}

TEST(UpdateInstallerVersion, BuildIsTheWholeKeyAsADecimalIntegerElseZero) {
  const std::vector<std::pair<std::optional<std::string>, std::int64_t>> rows = {
      {"57", 57},
      {"+57", 57},
      {"-3", -3},
      {"007", 7},
      {"57a", 0},
      {" 57", 0},
      {"57 ", 0},
      {"1.4", 0},
      {"0x39", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"+-5", 0},
      {"++5", 0},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", 0},  // past the largest build
      {std::nullopt, 0},
  };
  for (const auto& [build, expected] : rows) {
    EXPECT_EQ(UpdateInstaller::buildOf(Keys{"1.4", build}), expected) << build.value_or("(none)");
  }
}

}  // namespace
}  // namespace orva
