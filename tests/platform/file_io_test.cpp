// Files read and copied up to a limit, and private folders, on real files.
#include "platform/file_io.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

struct LimitCase {
  const char* name;
  std::uint64_t limit;
  std::string kept;
  bool overflowed;
};

// "0123456789" against limits below, at and above its length.
const std::vector<LimitCase> kLimitCases{
    {"below", 4, "0123", true},
    {"at", 10, "0123456789", false},
    {"above", 11, "0123456789", false},
    {"none", 0, "", true},
};

TEST(FileUpToALimit, ReadKeepsAtMostTheLimitAndTellsWhetherMoreCame) {
  test::TempDir scratch;
  std::ofstream(scratch / "ten") << "0123456789";
  for (const auto& c : kLimitCases) {
    SCOPED_TRACE(c.name);
    bool overflowed = !c.overflowed;
    std::error_code error;
    const auto read = readFileUpTo(scratch / "ten", c.limit, overflowed, error);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(error);
    EXPECT_EQ(*read, c.kept);
    EXPECT_EQ(overflowed, c.overflowed);
  }
}

TEST(FileUpToALimit, CopyCutsAtTheLimitIntoAPrivateNewFile) {
  test::TempDir scratch;
  std::ofstream(scratch / "ten") << "0123456789";
  for (const auto& c : kLimitCases) {
    SCOPED_TRACE(c.name);
    const auto copy = scratch / (std::string("copy-") + c.name);
    ASSERT_EQ(copyFileUpTo(scratch / "ten", copy, c.limit), std::nullopt);
    EXPECT_EQ(contentsOf(copy), c.kept);
    EXPECT_EQ(modeOf(copy), 0600u);
  }
}

TEST(FileUpToALimit, FailuresNameTheSideThatFailed) {
  test::TempDir scratch;
  std::ofstream(scratch / "ten") << "0123456789";
  std::ofstream(scratch / "taken") << "old";
  fs::create_symlink(scratch / "elsewhere", scratch / "link");

  bool overflowed = false;
  std::error_code error;
  EXPECT_EQ(readFileUpTo(scratch / "gone", 10, overflowed, error), std::nullopt);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);

  struct Case {
    const char* name;
    fs::path source, destination;
    FileFailure failure;
  };
  const std::vector<Case> cases{
      {"missing source",
       scratch / "gone",
       scratch / "new",
       {scratch / "gone", std::make_error_code(std::errc::no_such_file_or_directory)}},
      {"destination there",
       scratch / "ten",
       scratch / "taken",
       {scratch / "taken", std::make_error_code(std::errc::file_exists)}},
      // A link at the destination is never followed, even to nothing.
      {"destination a link",
       scratch / "ten",
       scratch / "link",
       {scratch / "link", std::make_error_code(std::errc::file_exists)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(copyFileUpTo(c.source, c.destination, 10), c.failure);
  }
  EXPECT_EQ(contentsOf(scratch / "taken"), "old");
  EXPECT_FALSE(fs::exists(scratch / "elsewhere"));
}

TEST(PrivateFolder, IsMadeWithItsParentsOrNarrowedToTheOwner) {
  test::TempDir scratch;
  ASSERT_EQ(makePrivateFolder(scratch / "a" / "b" / "c"), std::nullopt);
  for (const auto* part : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(scratch / part), 0700u) << part;

  fs::create_directories(scratch / "open");
  ::chmod((scratch / "open").c_str(), 0755);
  ASSERT_EQ(makePrivateFolder(scratch / "open"), std::nullopt);
  EXPECT_EQ(modeOf(scratch / "open"), 0700u);

  std::ofstream(scratch / "file") << "x";
  EXPECT_EQ(makePrivateFolder(scratch / "file"),
            (FileFailure{scratch / "file", std::make_error_code(std::errc::not_a_directory)}));
  EXPECT_EQ(
      makePrivateFolder(scratch / "file" / "below"),
      (FileFailure{scratch / "file" / "below", std::make_error_code(std::errc::not_a_directory)}));
}

TEST(UniqueFolder, IsNewPrivateAndNamedAfterThePrefix) {
  test::TempDir scratch;
  const auto first = makeUniqueFolder(scratch.path(), ".orva-host-");
  const auto second = makeUniqueFolder(scratch.path(), ".orva-host-");
  ASSERT_TRUE(std::holds_alternative<fs::path>(first));
  ASSERT_TRUE(std::holds_alternative<fs::path>(second));
  const auto& made = std::get<fs::path>(first);
  EXPECT_NE(made, std::get<fs::path>(second));
  EXPECT_EQ(made.parent_path(), scratch.path());
  EXPECT_THAT(made.filename().string(), testing::MatchesRegex("\\.orva-host-[A-Za-z0-9]{6}"));
  EXPECT_TRUE(fs::is_directory(made));
  EXPECT_EQ(modeOf(made), 0700u);

  const auto failed = makeUniqueFolder(scratch / "missing", ".orva-host-");
  ASSERT_TRUE(std::holds_alternative<std::error_code>(failed));
  EXPECT_EQ(std::get<std::error_code>(failed), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace orva
