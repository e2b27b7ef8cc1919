// What the running copy says of its own version.
#include <gmock/gmock.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "install/running_bundle.h"
#include "install/update_installer.h"
#include "support/temp_dir.h"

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

namespace fs = std::filesystem;

// A folder holding an executable and, when given, an Info.json with that text.
fs::path makeFolder(const test::TempDir& scratch, const std::optional<std::string>& info) {
  const auto folder = scratch / "orva-host";
  fs::create_directories(folder);
  std::ofstream(folder / "orva-host") << "program";
  if (info) std::ofstream(folder / "Info.json") << *info;
  return folder;
}

struct BundleVersionCase {
  const char* name;
  std::string info;  // the Info.json beside the executable
  std::int64_t build;
  std::string title;
  friend void PrintTo(const BundleVersionCase& c, std::ostream* out) { *out << c.name; }
};

class RunningBundleVersion : public testing::TestWithParam<BundleVersionCase> {};

TEST_P(RunningBundleVersion, BuildAndTitleComeFromTheBundlesInfoJson) {
  const test::TempDir scratch;
  const auto folder = makeFolder(scratch, GetParam().info);
  const auto bundle = RunningBundle::of(folder / "orva-host");
  ASSERT_EQ(bundle, folder);
  const auto keys = UpdateInstaller::keysOf(bundle);
  EXPECT_EQ(UpdateInstaller::buildOf(keys), GetParam().build);
  EXPECT_EQ(UpdateInstaller::titleOf(keys), GetParam().title);
}

std::string infoJson(const std::string& values) {
  return R"({"CFBundleIdentifier": "com.ondrelo.quillbeamapp.host")" + values + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Builds, RunningBundleVersion,
    testing::Values(
        BundleVersionCase{
            "Plain", infoJson(R"(, "CFBundleShortVersionString": "1.4", "CFBundleVersion": "57")"),
            57, "1.4 (57)"},
        BundleVersionCase{
            "LeadingPlus",
            infoJson(R"(, "CFBundleShortVersionString": "1.4", "CFBundleVersion": "+57")"), 57,
            "1.4 (+57)"},
        BundleVersionCase{
            "TrailingLetter",
            infoJson(R"(, "CFBundleShortVersionString": "1.4", "CFBundleVersion": "57a")"), 0,
            "1.4 (57a)"},
        BundleVersionCase{"BuildMissing", infoJson(R"(, "CFBundleShortVersionString": "1.4")"), 0,
                          "1.4 (?)"},
        BundleVersionCase{
            "BuildNotAText",
            infoJson(R"(, "CFBundleShortVersionString": "1.4", "CFBundleVersion": 57)"), 0,
            "1.4 (?)"},
        BundleVersionCase{"VersionMissing", infoJson(R"(, "CFBundleVersion": "57")"), 57,
                          "? (57)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunningBundle, IsNoneUnlessTheFolderIsARealBundleOfThisProgram) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> notBundles = {
      {"no Info.json", std::nullopt},
      {"another program's", R"({"CFBundleIdentifier": "com.example.other"})"},
      {"not an object", R"(["com.ondrelo.quillbeamapp.host"])"},
      {"not JSON", "CFBundleIdentifier = com.ondrelo.quillbeamapp.host"},
  };
  for (const auto& [name, text] : notBundles) {
    const test::TempDir scratch;
    const auto folder = makeFolder(scratch, text);
    EXPECT_EQ(RunningBundle::of(folder / "orva-host"), std::nullopt) << name;
    EXPECT_EQ(UpdateInstaller::keysOf(RunningBundle::of(folder / "orva-host")).build, std::nullopt)
        << name;
  }

  // A bundle reached through a link to its folder, or whose Info.json is a link, is none.
  const test::TempDir scratch;
  const auto folder = makeFolder(scratch, infoJson(R"(, "CFBundleVersion": "57")"));
  fs::create_symlink(folder, scratch / "linked");
  EXPECT_EQ(RunningBundle::of(scratch / "linked" / "orva-host"), std::nullopt);
  fs::rename(folder / "Info.json", scratch / "Info.json");
  fs::create_symlink(scratch / "Info.json", folder / "Info.json");
  EXPECT_EQ(RunningBundle::of(folder / "orva-host"), std::nullopt);
}

}  // namespace
}  // namespace orva
