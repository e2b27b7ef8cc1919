#include "install/app_placement.h"

#include <array>
#include <string_view>
#include <utility>

namespace orva {
namespace {

// A leading "~" is the home folder; "." and ".." and doubled slashes go, and so does a trailing
// slash. Links are not followed: the rules are about the path as it is named.
std::filesystem::path standardized(const std::filesystem::path& path,
                                   const std::filesystem::path& home) {
  std::string text = path.string();
  if (text == "~" || text.starts_with("~/")) text = home.string() + text.substr(1);
  auto normal = std::filesystem::path(text).lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// Inside `folder` at any depth; `folder` itself is not inside.
bool isInside(const std::string& path, const std::filesystem::path& folder) {
  const std::string prefix = folder.string() + "/";
  return path.starts_with(prefix);
}

}  // namespace

AppPlacement AppPlacement::of(const std::filesystem::path& path, const std::filesystem::path& home,
                              const XdgUserDirs& userDirs) {
  const auto homeFolder = standardized(home, home);
  const std::string bundle = standardized(path, homeFolder).string();

  if (isInside(bundle, "/opt") || isInside(bundle, homeFolder / ".local/opt")) {
    return applications();
  }
  // The user's folders first, in this order, then the places where other disks are mounted.
  const std::array<std::pair<std::optional<std::filesystem::path>, GuardedFolder>, 6>
      guardedFolders{{
          {userDirs.desktop, GuardedFolder::desktop},
          {userDirs.documents, GuardedFolder::documents},
          {userDirs.downloads, GuardedFolder::downloads},
          {"/media", GuardedFolder::otherDisk},
          {"/run/media", GuardedFolder::otherDisk},
          {"/mnt", GuardedFolder::otherDisk},
      }};
  for (const auto& [folder, kind] : guardedFolders) {
    if (folder && isInside(bundle, standardized(*folder, homeFolder))) return guarded(kind);
  }
  return elsewhere();
}

AppPlacement AppPlacement::of(const std::filesystem::path& path,
                              const std::filesystem::path& home) {
  return of(path, home, XdgUserDirs::load(home));
}

std::string AppPlacement::whereNow(const Texts& texts) const {
  switch (kind_) {
    case Kind::guarded: return name(folder_.value_or(GuardedFolder::otherDisk), texts);
    case Kind::applications: return texts.lookup("응용 프로그램 폴더");
    case Kind::translocated: return texts.lookup("다운로드한 곳");
    case Kind::elsewhere: return texts.lookup("다른 폴더");
  }
  return texts.lookup("다른 폴더");
}

std::string AppPlacement::name(GuardedFolder folder, const Texts& texts) {
  switch (folder) {
    case GuardedFolder::desktop: return texts.lookup("데스크탑");
    case GuardedFolder::documents: return texts.lookup("문서 폴더");
    case GuardedFolder::downloads: return texts.lookup("다운로드 폴더");
    case GuardedFolder::otherDisk: return texts.lookup("다른 디스크");
  }
  return texts.lookup("다른 디스크");
}

}  // namespace orva
