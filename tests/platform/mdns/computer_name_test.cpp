/*
 * Checks how a pretty host name is read out of machine-info text, and that the computer's name
 * falls back to the system's host name when there is none. The table cases hand their text
 * straight to the parser, with no file involved. The fixture cases go through a file in a
 * temporary folder whose path they pass in, so the machine's own settings file plays no part.
 */
#include "platform/mdns/computer_name.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "support/temp_dir.h"

namespace orva::mdns {
namespace {

struct MachineInfoCase {
  const char* what;
  const char* text;
  // Nothing is expected for an empty quoted value as well as for a missing key.
  std::optional<std::string> expected;
};

class PrettyHostname : public testing::TestWithParam<MachineInfoCase> {};

TEST_P(PrettyHostname, IsReadAsSystemdWritesIt) {
  EXPECT_EQ(ComputerName::prettyHostname(GetParam().text), GetParam().expected);
}

// In the escapes case only the backslashes before a quote, a backslash, a dollar sign and a
// backtick go; the one before n stays, so the value ends in two characters and not in a newline.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrettyHostname,
    testing::Values(
        MachineInfoCase{"unquoted", "PRETTY_HOSTNAME=Studio\n", "Studio"},
        MachineInfoCase{"double quoted with blanks", "PRETTY_HOSTNAME=\"Jane's Laptop\"\n",
                        "Jane's Laptop"},
        MachineInfoCase{"escapes in double quotes", R"(PRETTY_HOSTNAME="a \"b\" \\ \$x \`y\` \n")",
                        R"(a "b" \ $x `y` \n)"},
        MachineInfoCase{"single quoted", "PRETTY_HOSTNAME='Büro \"PC\"'", "Büro \"PC\""},
        MachineInfoCase{"unicode unquoted", "PRETTY_HOSTNAME=사무실-맥\n", "사무실-맥"},
        MachineInfoCase{"among other keys and comments",
                        "# set by hostnamectl\n; old style\nCHASSIS=laptop\n"
                        "  PRETTY_HOSTNAME = \"Living Room\"  \nDEPLOYMENT=production\n",
                        "Living Room"},
        MachineInfoCase{"trailing blanks of an unquoted value dropped",
                        "PRETTY_HOSTNAME=Den PC \t\r\n", "Den PC"},
        MachineInfoCase{"backslash outside quotes", "PRETTY_HOSTNAME=a\\ b\\\"c", "a b\"c"},
        MachineInfoCase{"last assignment wins", "PRETTY_HOSTNAME=Old\nPRETTY_HOSTNAME=\"New\"\n",
                        "New"},
        MachineInfoCase{"empty means none", "PRETTY_HOSTNAME=\"\"\n", std::nullopt},
        MachineInfoCase{"a longer key is another key", "PRETTY_HOSTNAME_X=Nope\n", std::nullopt},
        MachineInfoCase{"commented out", "#PRETTY_HOSTNAME=Nope\n", std::nullopt},
        MachineInfoCase{"absent", "CHASSIS=desktop\n", std::nullopt},
        MachineInfoCase{"no final newline", "PRETTY_HOSTNAME=Attic", "Attic"}),
    [](const auto& info) {
      // gtest takes only letters, digits and underscores here, so "double quoted with blanks"
      // becomes "double_quoted_with_blanks". Names must still differ after that.
      std::string name = info.param.what;
      for (char& c : name) {
        // isalnum is undefined for negative values, hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is kept out of reach and stays zero, so even a cut-off name is terminated.
  gethostname(name, sizeof name - 1);
  return name;
}

class ComputerNameTest : public testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // test reads it.
  void writeMachineInfo(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

  test::TempDir dir;
  std::filesystem::path file = dir / "machine-info";
};

TEST_F(ComputerNameTest, IsThePrettyHostNameWhenOneIsSet) {
  writeMachineInfo("PRETTY_HOSTNAME=\"Jane's Laptop\"\nCHASSIS=laptop\n");
  EXPECT_EQ(ComputerName::current(file), "Jane's Laptop");
}

TEST_F(ComputerNameTest, IsTheHostNameWithoutAPrettyOne) {
  writeMachineInfo("CHASSIS=laptop\n");
  EXPECT_EQ(ComputerName::current(file), hostName());
}

TEST_F(ComputerNameTest, IsTheHostNameWithoutAMachineInfoFile) {
  EXPECT_EQ(ComputerName::current(file), hostName());
  EXPECT_FALSE(ComputerName::current(file).empty());
}

}  // namespace
}  // namespace orva::mdns
