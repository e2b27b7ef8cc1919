// Desktop entry files as this program writes them and as it reads entries others wrote.
#include "platform/desktop_entry.h"

#include <gmock/gmock.h>

namespace orva {
namespace {

using testing::ElementsAre;
using testing::Optional;

struct ArgumentCase {
  const char* name;
  std::string argument;
};

class ExecArgument : public testing::TestWithParam<ArgumentCase> {};

// Written and read back through the file's text, each argument comes back whole and alone.
TEST_P(ExecArgument, SurvivesTheFileAsOneArgument) {
  DesktopEntry written;
  written.setExec({GetParam().argument});
  const auto read = DesktopEntry::parse(written.text());
  EXPECT_THAT(read.execArguments(), Optional(ElementsAre(GetParam().argument))) << written.text();
}

INSTANTIATE_TEST_SUITE_P(
    Characters, ExecArgument,
    testing::Values(ArgumentCase{"Blank", "/home/u/my apps/orva-host"},
                    ArgumentCase{"DoubleQuote", "/opt/say \"hi\"/orva-host"},
                    ArgumentCase{"Dollar", "/opt/$HOME/orva-host"},
                    ArgumentCase{"Backtick", "/opt/`id`/orva-host"},
                    ArgumentCase{"Backslash", "/opt/back\\slash\\\\/orva-host"},
                    ArgumentCase{"Percent", "/opt/100%/%U/orva-host"},
                    ArgumentCase{"Korean", "/home/u/다운로드/orva-host"},
                    ArgumentCase{"LeadingBlankAndTab", " /opt/a\tb/orva-host"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopEntry, QuotesEachLayerOfTheExecValue) {
  // The Exec rules escape the backslash once, the file's string rules escape both again, and a
  // percent sign is doubled.
  DesktopEntry entry;
  entry.setExec({"/a b/c\\d%e$", "--flag"});
  EXPECT_EQ(entry.text(), "[Desktop Entry]\nExec=\"/a b/c\\\\\\\\d%%e\\\\$\" \"--flag\"\n");
}

struct ReadCase {
  const char* name;
  const char* exec;  // the value as it stands in the file
  std::optional<std::vector<std::string>> arguments;
};

class ExecWrittenByOthers : public testing::TestWithParam<ReadCase> {};

TEST_P(ExecWrittenByOthers, SplitsAsTheDesktopDoes) {
  const auto entry =
      DesktopEntry::parse(std::string("[Desktop Entry]\nExec=") + GetParam().exec + "\n");
  EXPECT_EQ(entry.execArguments(), GetParam().arguments);
}

using Args = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Lines, ExecWrittenByOthers,
    testing::Values(ReadCase{"Unquoted", "/opt/orva-host/orva-host --quiet",
                             Args{"/opt/orva-host/orva-host", "--quiet"}},
                    ReadCase{"BlanksBetween", "  a \t b  ", Args{"a", "b"}},
                    ReadCase{"EscapedBlankOutsideQuotes", "/opt/my\\\\ app/x",
                             Args{"/opt/my app/x"}},
                    ReadCase{"SingleQuotes", "'/opt/my app/x' y", Args{"/opt/my app/x", "y"}},
                    ReadCase{"OtherBackslashInQuotesStays", "\"/a\\\\n\"", Args{"/a\\n"}},
                    ReadCase{"DoubledPercent", "\"/a%%b\" 100%%", Args{"/a%b", "100%"}},
                    ReadCase{"UnclosedQuote", "\"/opt/x", std::nullopt},
                    ReadCase{"InvalidFileEscape", "/opt/\\q", std::nullopt},
                    ReadCase{"Empty", "", Args{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopEntry, ReadsOnlyItsOwnGroupWithBlanksAroundTheEqualsSign) {
  const auto entry = DesktopEntry::parse(
      "# a comment\n"
      "Exec=/before/any/group\n"
      "[Desktop Entry]\n"
      "Type = Application\n"
      "Name=\\sORVA\n"
      "Hidden=false\n"
      "Hidden=true\n"
      "not a key line\n"
      "[Desktop Action new]\n"
      "Exec=/other/action\n");
  EXPECT_EQ(entry.value("Type"), "Application");
  EXPECT_EQ(entry.value("Name"), " ORVA");
  EXPECT_EQ(entry.boolean("Hidden"), true) << "the later key wins";
  EXPECT_EQ(entry.value("Exec"), std::nullopt) << "no Exec in the entry's own group";
}

TEST(DesktopEntry, SettingAKeyAgainKeepsItsPlace) {
  DesktopEntry entry;
  entry.set("Type", "Application");
  entry.set("Name", "first");
  entry.set("Type", "Link");
  EXPECT_EQ(entry.text(), "[Desktop Entry]\nType=Link\nName=first\n");
}

TEST(DesktopEntry, BooleansAreTrueFalseOneOrZero) {
  const auto entry = DesktopEntry::parse("[Desktop Entry]\nA=true\nB=0\nC=yes\nD=1\nE=false\n");
  EXPECT_EQ(entry.boolean("A"), true);
  EXPECT_EQ(entry.boolean("B"), false);
  EXPECT_EQ(entry.boolean("C"), std::nullopt);
  EXPECT_EQ(entry.boolean("D"), true);
  EXPECT_EQ(entry.boolean("E"), false);
  EXPECT_EQ(entry.boolean("Missing"), std::nullopt);
}

}  // namespace
}  // namespace orva
