#include "platform/firewall_settings.h"

#include <gmock/gmock.h>

#include <fstream>

#include "support/temp_dir.h"

namespace orva {
namespace {

using testing::ElementsAre;

struct InstalledCase {
  const char* name;
  std::vector<std::string> programs;      // in the folder on the search path
  std::vector<std::string> applications;  // entries in the data folder's applications
  std::vector<std::string> started;       // after the folder: the program and its arguments
  friend void PrintTo(const InstalledCase& tc, std::ostream* out) { *out << tc.name; }
};

class FirewallSettingsInstalled : public testing::TestWithParam<InstalledCase> {
 protected:
  void install(const std::filesystem::path& file, bool executable) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\n";
    if (executable) {
      std::filesystem::permissions(file, std::filesystem::perms::owner_exec,
                                   std::filesystem::perm_options::add);
    }
  }

  test::TempDir root;
};

TEST_P(FirewallSettingsInstalled, OpensTheFirstSettingsProgramFound) {
  const auto bin = root.path() / "bin";
  const auto share = root.path() / "share";
  std::filesystem::create_directories(bin);
  for (const auto& program : GetParam().programs) install(bin / program, true);
  for (const auto& entry : GetParam().applications) install(share / "applications" / entry, false);

  const auto command = FirewallSettings::command({root.path() / "empty", bin}, {share});
  if (GetParam().started.empty()) {
    EXPECT_EQ(command, std::nullopt);
    return;
  }
  ASSERT_TRUE(command.has_value());
  std::vector<std::string> expected = GetParam().started;
  expected.front() = (bin / expected.front()).string();
  EXPECT_EQ(*command, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, FirewallSettingsInstalled,
    testing::Values(
        InstalledCase{"Nothing", {}, {}, {}},
        InstalledCase{"Firewalld", {"firewall-config"}, {}, {"firewall-config"}},
        InstalledCase{"Ufw", {"gufw"}, {}, {"gufw"}},
        InstalledCase{"FirewalldBeforeUfw", {"gufw", "firewall-config"}, {}, {"firewall-config"}},
        InstalledCase{"PlasmasModule",
                      {"kcmshell5"},
                      {"kcm_firewall.desktop"},
                      {"kcmshell5", "kcm_firewall"}},
        InstalledCase{"PlasmaWithoutTheFirewallModule", {"kcmshell5"}, {}, {}},
        InstalledCase{
            "UfwBeforePlasma", {"kcmshell5", "gufw"}, {"kcm_firewall.desktop"}, {"gufw"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirewallSettings, AFileThatCannotRunIsNoProgram) {
  test::TempDir root;
  std::ofstream(root.path() / "gufw") << "not a program";
  EXPECT_EQ(FirewallSettings::command({root.path()}, {}), std::nullopt);
}

}  // namespace
}  // namespace orva
