// The user's own folders as xdg-user-dirs names them.
#include "platform/xdg_user_dirs.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"

namespace orva {
namespace {

using Folder = std::optional<std::filesystem::path>;

struct DirsCase {
  const char* name;
  const char* text;
  Folder desktop, documents, downloads;
};

class UserDirsText : public testing::TestWithParam<DirsCase> {};

TEST_P(UserDirsText, NamesEachFolderOrItsDefault) {
  const auto dirs = XdgUserDirs::parse(GetParam().text, "/home/u");
  EXPECT_EQ(dirs.desktop, GetParam().desktop);
  EXPECT_EQ(dirs.documents, GetParam().documents);
  EXPECT_EQ(dirs.downloads, GetParam().downloads);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UserDirsText,
    testing::Values(DirsCase{"Empty", "", "/home/u/Desktop", "/home/u/Documents",
                             "/home/u/Downloads"},
                    DirsCase{"Localised",
                             "# written by xdg-user-dirs-update\n"
                             "XDG_DESKTOP_DIR=\"$HOME/바탕화면\"\n"
                             "XDG_DOWNLOAD_DIR=\"$HOME/다운로드\"\n"
                             "XDG_DOCUMENTS_DIR=\"$HOME/문서\"\n",
                             "/home/u/바탕화면", "/home/u/문서", "/home/u/다운로드"},
                    DirsCase{"AbsoluteAndUntidy", "XDG_DOWNLOAD_DIR=\"/data//u/./dl/\"\n",
                             "/home/u/Desktop", "/home/u/Documents", "/data/u/dl"},
                    DirsCase{"SetToHomeIsSwitchedOff",
                             "XDG_DESKTOP_DIR=\"$HOME\"\nXDG_DOCUMENTS_DIR=\"$HOME/\"\n"
                             "XDG_DOWNLOAD_DIR=\"/home/u\"\n",
                             std::nullopt, std::nullopt, std::nullopt},
                    DirsCase{"UnusableValuesKeepTheDefault",
                             "XDG_DESKTOP_DIR=relative/path\nXDG_DOCUMENTS_DIR=\"$HOMEWORK\"\n"
                             "XDG_DOWNLOAD_DIR=\"dl\"\n",
                             "/home/u/Desktop", "/home/u/Documents", "/home/u/Downloads"},
                    DirsCase{"ShellEscapes", "XDG_DOWNLOAD_DIR=\"$HOME/say \\\"hi\\\" \\$x\"\n",
                             "/home/u/Desktop", "/home/u/Documents", "/home/u/say \"hi\" $x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserDirs, TrailingSlashOfHomeChangesNothing) {
  const auto dirs = XdgUserDirs::parse("XDG_DESKTOP_DIR=\"$HOME\"\n", "/home/u/");
  EXPECT_EQ(dirs.desktop, std::nullopt);
  EXPECT_EQ(dirs.downloads, Folder("/home/u/Downloads"));
}

TEST(UserDirs, LoadsTheFileOfTheConfigurationFolder) {
  test::TempDir config;
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/다운로드\"\n";
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  const auto dirs = XdgUserDirs::load("/home/u");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(dirs.downloads, Folder("/home/u/다운로드"));

  test::TempDir empty;
  setenv("XDG_CONFIG_HOME", empty.path().c_str(), 1);
  EXPECT_EQ(XdgUserDirs::load("/home/u").downloads, Folder("/home/u/Downloads"))
      << "no file: the defaults";
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace orva
