// A folder's entries read without following links.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/crypto/sha256.h"
#include "platform/file_tree.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using Kind = FileTree::Kind;

std::vector<FileTree::Entry> listed(const fs::path& root, std::string_view skip = "") {
  auto listing = FileTree::read(root, skip);
  if (const auto* failure = std::get_if<FileTree::Failure>(&listing)) {
    ADD_FAILURE() << failure->path << ": " << failure->error.message();
    return {};
  }
  return std::get<std::vector<FileTree::Entry>>(listing);
}

TEST(FileTree, ListsLinksAsLinksAndNeverWhatTheyLeadTo) {
  const test::TempDir scratch;
  const auto root = scratch / "root";
  fs::create_directories(root / "sub");
  fs::create_directories(scratch / "elsewhere");
  std::ofstream(scratch / "elsewhere" / "secret") << "not ours";
  std::ofstream(root / "sub" / "a") << "abc";
  fs::permissions(root / "sub" / "a", fs::perms(0640));
  fs::create_symlink(scratch / "elsewhere", root / "away");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

  const std::vector<FileTree::Entry> expected = {
      {.path = "away",
       .kind = Kind::symlink,
       .mode = 0777,
       .target = (scratch / "elsewhere").string()},
      {.path = "pipe", .kind = Kind::special, .mode = 0600},
      {.path = "sub", .kind = Kind::folder, .mode = 0755},
      {.path = "sub/a",
       .kind = Kind::file,
       .mode = 0640,
       .size = 3,
       .sha256 = Sha256::digest(viewOf("abc"))},
  };
  // The FIFO is listed without being opened: opening it would wait for a writer.
  EXPECT_EQ(listed(root), expected);
}

TEST(FileTree, LeavesOutTheSkippedTopLevelEntryOnly) {
  const test::TempDir scratch;
  fs::create_directories(scratch / "Signature");
  fs::create_directories(scratch / "sub" / "Signature");
  std::ofstream(scratch / "Signature" / "manifest.json") << "{}";
  std::vector<std::string> paths;
  for (const auto& entry : listed(scratch.path(), "Signature")) paths.push_back(entry.path);
  EXPECT_THAT(paths, testing::ElementsAre("sub", "sub/Signature"));
}

TEST(FileTree, RefusesARootThatIsALink) {
  const test::TempDir scratch;
  fs::create_directories(scratch / "real");
  fs::create_symlink(scratch / "real", scratch / "link");
  const auto listing = FileTree::read(scratch / "link", "");
  ASSERT_TRUE(std::holds_alternative<FileTree::Failure>(listing));
  EXPECT_EQ(std::get<FileTree::Failure>(listing).path, "");
}

TEST(FileTree, ReadsAFileOnlyThroughRealFoldersAndWithinItsLimit) {
  const test::TempDir scratch;
  fs::create_directories(scratch / "real");
  std::ofstream(scratch / "real" / "f") << "twelve bytes";
  fs::create_symlink(scratch / "real", scratch / "linked-folder");
  fs::create_symlink(scratch / "real" / "f", scratch / "real" / "linked-file");

  std::error_code error;
  EXPECT_EQ(FileTree::readFile(scratch.path(), "real/f", 12, error), "twelve bytes");
  EXPECT_EQ(FileTree::readFile(scratch.path(), "real/f", 11, error), std::nullopt);
  EXPECT_EQ(error, std::errc::file_too_large);
  EXPECT_EQ(FileTree::readFile(scratch.path(), "linked-folder/f", 100, error), std::nullopt);
  EXPECT_EQ(FileTree::readFile(scratch.path(), "real/linked-file", 100, error), std::nullopt);
  EXPECT_EQ(FileTree::readFile(scratch.path(), "real/missing", 100, error), std::nullopt);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace orva
