// Where a copy of the program lies, and the name each place has in the texts.
#include "install/app_placement.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"

namespace orva {
namespace {

using Folder = AppPlacement::GuardedFolder;

constexpr const char* kHome = "/home/u";

// The folders of a desktop in Korean, whose documents folder is switched off.
constexpr const char* kKoreanUserDirs =
    "XDG_DESKTOP_DIR=\"$HOME/바탕화면\"\n"
    "XDG_DOWNLOAD_DIR=\"$HOME/다운로드\"\n"
    "XDG_DOCUMENTS_DIR=\"$HOME\"\n";

struct PlacementCase {
  const char* name;
  const char* path;
  AppPlacement placement;
  const char* whereNow;
  const char* home = kHome;
};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, FollowsThePathRules) {
  const auto& c = GetParam();
  const auto dirs = XdgUserDirs::parse(kKoreanUserDirs, c.home);
  const auto placement = AppPlacement::of(c.path, c.home, dirs);
  EXPECT_EQ(placement, c.placement);
  EXPECT_EQ(placement.whereNow(Texts()), c.whereNow);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Placement,
    testing::Values(
        PlacementCase{"Opt", "/opt/orva-host", AppPlacement::applications(), "응용 프로그램 폴더"},
        PlacementCase{"HomeOpt", "/home/u/.local/opt/orva-host", AppPlacement::applications(),
                      "응용 프로그램 폴더"},
        PlacementCase{"TildeHomeOpt", "~/.local/opt/orva-host", AppPlacement::applications(),
                      "응용 프로그램 폴더"},
        PlacementCase{"AnyDepth", "/opt/tools/x/orva-host", AppPlacement::applications(),
                      "응용 프로그램 폴더"},
        PlacementCase{"OptItself", "/opt", AppPlacement::elsewhere(), "다른 폴더"},
        PlacementCase{"NameThatOnlyBeginsLikeOpt", "/optional/orva-host", AppPlacement::elsewhere(),
                      "다른 폴더"},
        PlacementCase{"OptItselfWithSlash", "/opt/", AppPlacement::elsewhere(), "다른 폴더"},
        PlacementCase{"HomeOptItself", "/home/u/.local/opt", AppPlacement::elsewhere(),
                      "다른 폴더"},
        PlacementCase{"DotDotOutOfOpt", "/opt/../srv/orva-host", AppPlacement::elsewhere(),
                      "다른 폴더"},
        PlacementCase{"LocalisedDownloads", "/home/u/다운로드/orva-host",
                      AppPlacement::guarded(Folder::downloads), "다운로드 폴더"},
        PlacementCase{"LocalisedDesktop", "/home/u/바탕화면/x/orva-host",
                      AppPlacement::guarded(Folder::desktop), "데스크탑"},
        PlacementCase{"EnglishNameOfARenamedFolder", "/home/u/Downloads/orva-host",
                      AppPlacement::elsewhere(), "다른 폴더"},
        PlacementCase{"FolderSetToHomeIsIgnored", "/home/u/work/orva-host",
                      AppPlacement::elsewhere(), "다른 폴더"},
        PlacementCase{"RunMedia", "/run/media/u/USB/orva-host",
                      AppPlacement::guarded(Folder::otherDisk), "다른 디스크"},
        PlacementCase{"Mnt", "/mnt/disk/orva-host", AppPlacement::guarded(Folder::otherDisk),
                      "다른 디스크"},
        PlacementCase{"Media", "/media/u/USB/orva-host", AppPlacement::guarded(Folder::otherDisk),
                      "다른 디스크"},
        PlacementCase{"UsrLocal", "/usr/local/orva-host", AppPlacement::elsewhere(), "다른 폴더"},
        PlacementCase{"HomeApps", "/home/u/Apps/orva-host", AppPlacement::elsewhere(), "다른 폴더"},
        PlacementCase{"HomeWithTrailingSlash", "/home/u/.local/opt/orva-host",
                      AppPlacement::applications(), "응용 프로그램 폴더", "/home/u/"},
        PlacementCase{"HomeWithTrailingSlashDownloads", "/home/u/다운로드/orva-host",
                      AppPlacement::guarded(Folder::downloads), "다운로드 폴더", "/home/u/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Placement, GuardedFoldersKeepTheirOrderWhenOneLiesInsideAnother) {
  // A desktop inside the documents folder: the desktop comes first.
  const auto dirs = XdgUserDirs::parse(
      "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DESKTOP_DIR=\"$HOME/Docs/Desk\"\n", kHome);
  EXPECT_EQ(AppPlacement::of("/home/u/Docs/Desk/orva-host", kHome, dirs),
            AppPlacement::guarded(Folder::desktop));
  EXPECT_EQ(AppPlacement::of("/home/u/Docs/orva-host", kHome, dirs),
            AppPlacement::guarded(Folder::documents));
}

TEST(Placement, ReadsTheUsersFoldersFromTheirFile) {
  test::TempDir config;
  std::ofstream(config / "user-dirs.dirs") << kKoreanUserDirs;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  const auto placement = AppPlacement::of("/home/u/다운로드/orva-host", kHome);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(placement, AppPlacement::guarded(Folder::downloads));
}

TEST(Placement, NamesComeFromTheTextsTable) {
  const Texts english({{"다운로드 폴더", "Downloads folder"}, {"다른 폴더", "another folder"}});
  EXPECT_EQ(AppPlacement::guarded(Folder::downloads).whereNow(english), "Downloads folder");
  EXPECT_EQ(AppPlacement::elsewhere().whereNow(english), "another folder");

  const std::pair<AppPlacement, const char*> rest[] = {
      {AppPlacement::translocated(), "다운로드한 곳"},
      {AppPlacement::guarded(Folder::documents), "문서 폴더"},
  };
  for (const auto& [placement, korean] : rest) EXPECT_EQ(placement.whereNow(english), korean);
}

}  // namespace
}  // namespace orva
