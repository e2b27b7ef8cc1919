/*
 * Checks a settings store kept as a JSON file: what survives a reload, how launch arguments lie
 * over stored values, how stored types convert when read, and what happens when the file is
 * corrupt or unreadable. The tests write through one Settings object and usually read through a
 * second one on the same path, so that the result must have come from the disk. Every test has its
 * own temporary folder, and some look at the raw file to see what was really stored.
 */
#include "platform/settings/settings.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using nlohmann::json;
using testing::HasSubstr;

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened gives
// an empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeSettingsFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before a Settings opens it.
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files.push_back(entry.path());
  // A directory iterator gives no particular order, so the list is sorted to make comparisons
  // stable.
  std::sort(files.begin(), files.end());
  return files;
}

class SettingsTest : public testing::Test {
 protected:
  test::TempDir dir;
  // Must stay below `dir`, from which it is built. The fixture does not create the parent folder,
  // so a first save has to.
  std::filesystem::path file = dir / "com.ondrelo.quillbeamapp.host" / "settings.json";
};

TEST_F(SettingsTest, ValuesSurviveAReload) {
  {
    Settings settings(file);
    // A file that does not exist yet is a normal first start and not a load problem.
    EXPECT_FALSE(settings.loadProblem());
    EXPECT_TRUE(settings.set("listenPort", 47801));
    EXPECT_TRUE(settings.set("hostID", "6A1F0C2E-0B7D-4E47-9C55-31B1A4F2D0AA"));
    EXPECT_TRUE(settings.set("remoteAccessEnabled", true));
    EXPECT_TRUE(settings.set("remoteAccessPlaces", json::array({json{{"id", "a"}}})));
    EXPECT_TRUE(settings.set("wanPort", 30000));
    // The port was stored just before, so the reload below also shows that a removal reaches the
    // disk.
    EXPECT_TRUE(settings.remove("wanPort"));
  }
  Settings reloaded(file);
  EXPECT_EQ(reloaded.integer("listenPort"), 47801);
  EXPECT_EQ(reloaded.string("hostID"), "6A1F0C2E-0B7D-4E47-9C55-31B1A4F2D0AA");
  EXPECT_EQ(reloaded.boolean("remoteAccessEnabled"), true);
  EXPECT_EQ(reloaded.value("remoteAccessPlaces"), json::array({json{{"id", "a"}}}));
  EXPECT_FALSE(reloaded.value("wanPort"));
  // Only the settings file itself is left: the temporary file of each save was renamed over it.
  EXPECT_THAT(filesIn(file.parent_path()), testing::ElementsAre(file));
}

TEST_F(SettingsTest, TheFolderAndFileArePrivateToTheUser) {
  Settings settings(file);
  ASSERT_TRUE(settings.set("listenPort", 1));
  // The `struct` keyword is needed because the function stat() has the same name as the type.
  struct stat folder {
  }, stored{};
  ASSERT_EQ(stat(file.parent_path().c_str(), &folder), 0);
  ASSERT_EQ(stat(file.c_str(), &stored), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  // The folder must be exactly 0700, while for the file only the group and other bits must be
  // clear, so 0600 would pass.
  EXPECT_EQ(stored.st_mode & 077, 0u);
}

TEST_F(SettingsTest, ALaunchArgumentOverridesForThatRunOnly) {
  { Settings(file).set("listenPort", 47800); }
  const std::vector<std::string> arguments = {"-listenPort", "5000", "-update.feedURL",
                                              "https://feed.example/v1"};
  {
    Settings run(file, ArgumentDomain::parse(arguments));
    EXPECT_EQ(run.integer("listenPort"), 5000);
    EXPECT_EQ(run.string("update.feedURL"), "https://feed.example/v1");
    // A write during the run is stored, but the argument still wins for this run.
    EXPECT_TRUE(run.set("listenPort", 47900));
    EXPECT_EQ(run.integer("listenPort"), 5000);
  }
  Settings next(file);
  EXPECT_EQ(next.integer("listenPort"), 47900);
  EXPECT_FALSE(next.value("update.feedURL"));
  // Looks at the raw text, because the write during the run saved the file while the argument was
  // in force and could have carried it along.
  EXPECT_THAT(readFile(file), testing::Not(HasSubstr("feed.example")));
}

TEST(ArgumentDomain, PairsEachSingleDashKeyWithTheArgumentAfterIt) {
  // Traced through: "stray" is no key, "-a" takes "1", "--long" is no single-dash key and "x" is
  // passed over. "-b" takes "-c", which is thereby used up as a value, and the last key has
  // nothing after it.
  const std::vector<std::string> arguments = {"stray", "-a", "1",  "--long",
                                              "x",     "-b", "-c", "-ORVAUpdateWatchDryRun"};
  const auto domain = ArgumentDomain::parse(arguments);
  EXPECT_EQ(domain.value("a"), "1");
  EXPECT_EQ(domain.value("b"), "-c");  // a value is taken as it stands, dash or not
  EXPECT_FALSE(domain.value("-long"));
  EXPECT_FALSE(domain.value("long"));
  EXPECT_FALSE(domain.value("ORVAUpdateWatchDryRun"));  // no value follows
}

// One stored value and what each typed getter must make of it; nullopt means that the getter
// refuses the conversion.
struct Conversion {
  json stored;
  std::optional<bool> asBoolean;
  std::optional<std::int64_t> asInteger;
  std::optional<double> asNumber;
  std::optional<std::string> asString;
};

// Takes the temporary folder from SettingsTest and the table row from WithParamInterface, because
// TestWithParam would bring in a second testing::Test base.
class SettingsConversion : public SettingsTest, public testing::WithParamInterface<Conversion> {};

TEST_P(SettingsConversion, ReadsPlainConversionsAndNothingElse) {
  const auto& c = GetParam();
  Settings settings(file);
  settings.set("key", c.stored);
  EXPECT_EQ(settings.boolean("key"), c.asBoolean);
  EXPECT_EQ(settings.integer("key"), c.asInteger);
  EXPECT_EQ(settings.number("key"), c.asNumber);
  EXPECT_EQ(settings.string("key"), c.asString);
}

// Fractions are cut off, so 2.9 reads as 2, and 1e300 is a number but too large for a 64-bit
// integer. Text must convert as a whole: "5000" does, "12abc" does not. As a boolean, "1" is
// accepted but "5000" is not, although the number 47800 reads as true. Numbers and booleans are
// not turned into strings.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsConversion,
    testing::Values(
        Conversion{json(47800), true, 47800, 47800.0, std::nullopt},
        Conversion{json(0), false, 0, 0.0, std::nullopt},
        Conversion{json(2.9), true, 2, 2.9, std::nullopt},
        Conversion{json(true), true, 1, 1.0, std::nullopt},
        Conversion{json("5000"), std::nullopt, 5000, 5000.0, "5000"},
        Conversion{json("YES"), true, std::nullopt, std::nullopt, "YES"},
        Conversion{json("no"), false, std::nullopt, std::nullopt, "no"},
        Conversion{json("1"), true, 1, 1.0, "1"},
        Conversion{json("12abc"), std::nullopt, std::nullopt, std::nullopt, "12abc"},
        Conversion{json(1e300), true, std::nullopt, 1e300, std::nullopt},
        Conversion{json::array({1}), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        Conversion{json(nullptr), std::nullopt, std::nullopt, std::nullopt, std::nullopt}));

struct CorruptCase {
  const char* name;
  // A std::string and not a const char*, because the Binary case starts with a NUL, at which a C
  // string would end; its length of 3 is given explicitly for the same reason.
  std::string contents;
};

class CorruptSettings : public SettingsTest, public testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptSettings, AreKeptAsideReportedAndNeverWrittenOver) {
  writeSettingsFile(file, GetParam().contents);
  // Must exist before the Settings below, since the message it has to catch is logged while the
  // file is being loaded.
  test::LogCapture log;

  Settings settings(file);
  ASSERT_TRUE(settings.loadProblem());
  EXPECT_EQ(settings.loadProblem()->kind, Settings::LoadProblem::Kind::corrupt);
  const auto keptAt = settings.loadProblem()->keptAt;
  // Only the start of the name is checked, as the rest varies.
  EXPECT_THAT(keptAt.filename().string(), testing::StartsWith("settings.json.corrupt-"));
  EXPECT_EQ(readFile(keptAt), GetParam().contents);
  EXPECT_FALSE(settings.value("listenPort"));
  EXPECT_EQ(log.messages(LogCategory::app).size(), 1u);

  // Starting afresh writes a new file; the kept copy stays as it was.
  EXPECT_TRUE(settings.set("listenPort", 47800));
  EXPECT_EQ(Settings(file).integer("listenPort"), 47800);
  EXPECT_EQ(readFile(keptAt), GetParam().contents);
}

// An empty file counts as corrupt, unlike a missing one, and valid JSON is not enough: the top
// level must be an object.
INSTANTIATE_TEST_SUITE_P(Files, CorruptSettings,
                         testing::Values(CorruptCase{"Truncated", R"({"listenPort": 47)"},
                                         CorruptCase{"NotAnObject", "[1, 2, 3]"},
                                         CorruptCase{"Binary", std::string("\0\xff\xfe", 3)},
                                         CorruptCase{"Empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, AFileThatCannotBeReadIsLeftAloneAndWritesAreRefused) {
  // This makes reading fail for any user, whereas permission bits would not stop a test run as
  // root.
  std::filesystem::create_directories(file);  // a folder where the file should be
  Settings settings(file);
  ASSERT_TRUE(settings.loadProblem());
  EXPECT_EQ(settings.loadProblem()->kind, Settings::LoadProblem::Kind::unreadable);
  // False says that nothing was saved. The value is still kept in memory, as the next line shows.
  EXPECT_FALSE(settings.set("listenPort", 47800));
  EXPECT_EQ(settings.integer("listenPort"), 47800);  // still holds for this run
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(SettingsTest, BrokenUtf8IsStoredWithReplacementCharacters) {
  Settings settings(file);
  // 0xC3 opens a two-byte sequence, but 0x28 is "(" and cannot continue it. Only the 0xC3 is
  // replaced, by U+FFFD (EF BF BD), and the bracket survives.
  EXPECT_TRUE(settings.set("name", std::string("ab\xC3\x28")));
  EXPECT_EQ(Settings(file).string("name"), "ab\xEF\xBF\xBD(");
}

}  // namespace
}  // namespace orva
