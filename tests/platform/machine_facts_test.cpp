/*
 * Checks what MachineFacts takes from the system's files, first with prettyName on plain text and
 * then with whole reads. read() is given the root folder, so the tests build a small tree of etc,
 * usr, proc and sys files in a temporary folder and never depend on the real machine.
 */
#include "platform/machine/machine_facts.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace orva {
namespace {

void writeSystemFile(const std::filesystem::path& file, std::string_view text) {
  // An ofstream creates no folders and would fail without a word if they were missing.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(MachineFacts, PrettyNameIsUnquotedFromItsOwnLine) {
  struct Case {
    const char* text;
    std::optional<std::string> name;
  };
  // Both kinds of quotes and none are accepted, and inside double quotes a backslash escapes the
  // next character. NOT_PRETTY_NAME contains the key, so the key must match from the start of the
  // line.
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Arch Linux'", "Arch Linux"},
      {"PRETTY_NAME=Alpine", "Alpine"},
      {"PRETTY_NAME=\"say \\\"hi\\\" \\\\ ok\"", "say \"hi\" \\ ok"},
      {"NOT_PRETTY_NAME=\"x\"\nNAME=\"Debian\"\n", std::nullopt},
      {"PRETTY_NAME=\"\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(MachineFacts::prettyName(c.text), c.name) << c.text;
}

TEST(MachineFacts, ReadsTheSystemKernelAndFirmwareFiles) {
  test::TempDir root;
  writeSystemFile(root / "etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  // With both files present, the one in etc must win.
  writeSystemFile(root / "usr/lib/os-release", "PRETTY_NAME=\"the vendor's default\"\n");
  writeSystemFile(root / "proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
  writeSystemFile(root / "sys/class/dmi/id/sys_vendor", "LENOVO\n");
  // The blank before the line feed must be trimmed as well.
  writeSystemFile(root / "sys/class/dmi/id/product_name", "20XW0055GE \n");
  const MachineFacts facts = MachineFacts::read(root.path());
  EXPECT_EQ(facts.systemName, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(facts.kernelRelease, "6.1.0-18-amd64");
  EXPECT_EQ(facts.vendor, "LENOVO");
  EXPECT_EQ(facts.product, "20XW0055GE");
}

// Containers have no firmware tables; some systems keep only the vendor's os-release.
TEST(MachineFacts, WhatCannotBeReadIsNone) {
  test::TempDir root;
  writeSystemFile(root / "usr/lib/os-release", "PRETTY_NAME=\"Fedora Linux 40\"\n");
  // A file with nothing but a line feed counts as none, just like the vendor file that does not
  // exist here.
  writeSystemFile(root / "sys/class/dmi/id/product_name", "\n");
  const MachineFacts facts = MachineFacts::read(root.path());
  EXPECT_EQ(facts.systemName, "Fedora Linux 40");
  EXPECT_EQ(facts.kernelRelease, std::nullopt);
  EXPECT_EQ(facts.vendor, std::nullopt);
  EXPECT_EQ(facts.product, std::nullopt);
}

}  // namespace
}  // namespace orva
