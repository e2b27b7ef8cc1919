// Folders copied whole: links stay links, and modes and times come along.
#include "platform/tree_copy.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;

// Compared to the nanosecond, so a copy that rounds times to whole seconds or microseconds fails.
struct Times {
  timespec access{};
  timespec modified{};
  friend bool operator==(const Times& a, const Times& b) {
    return a.access.tv_sec == b.access.tv_sec && a.access.tv_nsec == b.access.tv_nsec &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
  }
};

// lstat looks at a link itself and not at its target, so a dangling link can be examined too. A
// failed call marks the test as failed but does not stop it.
struct stat lookAt(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

Times timesOf(const fs::path& path) {
  const auto info = lookAt(path);
  return {info.st_atim, info.st_mtim};
}

// The mask keeps the permission bits together with set-user-ID, set-group-ID and the sticky bit,
// and drops the file type.
mode_t modeOf(const fs::path& path) { return lookAt(path).st_mode & 07777; }

// A time far from now, with nanoseconds, so a copy that takes the clock's time instead shows.
void setTimes(const fs::path& path, std::time_t seconds) {
  // Access comes first, then modification. They differ by 60 seconds and in their nanoseconds, so
  // a copy that swaps them or uses one for both shows.
  const timespec times[2] = {{seconds, 123'456'789}, {seconds + 60, 987'654'321}};
  // Without AT_SYMLINK_NOFOLLOW the times would land on a link's target, and the call would fail
  // for the dangling link.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A small bundle-like tree: a program, a read-only resources folder with a link to a file in it,
// a link that leads out of the tree and one that leads nowhere, and a FIFO.
class TreeCopyOfABundle : public testing::Test {
 protected:
  TreeCopyOfABundle() {
    fs::create_directories(from / "resources");
    std::ofstream(from / "orva-host") << "#!/bin/sh\necho hello\n";
    ::chmod((from / "orva-host").c_str(), 04755);
    std::ofstream(from / "resources" / "strings-1.txt") << "안녕하세요";
    ::chmod((from / "resources" / "strings-1.txt").c_str(), 0640);
    // The target is relative, so the copied link leads to the copied file and not back into the
    // source.
    fs::create_symlink("strings-1.txt", from / "resources" / "current.txt");
    fs::create_symlink("/etc/hostname", from / "outside");
    fs::create_symlink("missing/nowhere", from / "dangling");
    ::mkfifo((from / "pipe").c_str(), 0620);
    // Times are set only after the contents are written, and a folder's after those of what it
    // holds, because creating an entry moves the folder's modification time on. The resources
    // folder becomes read-only once it is filled, since nothing could be added to it afterwards
    // without special rights.
    setTimes(from / "orva-host", 1'000'000'000);
    setTimes(from / "resources" / "strings-1.txt", 1'100'000'000);
    setTimes(from / "resources" / "current.txt", 1'200'000'000);
    setTimes(from / "dangling", 1'250'000'000);
    setTimes(from / "pipe", 1'275'000'000);
    ::chmod((from / "resources").c_str(), 0555);
    setTimes(from / "resources", 1'300'000'000);
    setTimes(from, 1'400'000'000);
  }

  // scratch is declared first because both paths are built from it. The room folder does not exist
  // yet: a copy does not create its destination's parent, so the tests make it beforehand.
  test::TempDir scratch;
  fs::path from = scratch / "orva-host.app";
  fs::path to = scratch / "room" / "orva-host.app";
};

TEST_F(TreeCopyOfABundle, KeepsContentsLinksModesAndTimes) {
  // The empty name stands for the root of the tree. outside is not listed, as the constructor sets
  // no times on it; it is checked as a link further down.
  const std::vector<std::string> timed{
      "",         "orva-host", "resources", "resources/strings-1.txt", "resources/current.txt",
      "dangling", "pipe"};
  // Reading the source moves its access times on: the copy keeps the ones from before.
  std::map<std::string, Times> before;
  for (const auto& item : timed) before[item] = timesOf(from / item);
  fs::create_directories(to.parent_path());
  ASSERT_EQ(TreeCopy::copy(from, to), std::nullopt);

  // Before anything reads the copy, which would move its access times on.
  for (const auto& item : timed) {
    SCOPED_TRACE(item);
    EXPECT_EQ(timesOf(to / item), before[item]);
  }
  EXPECT_EQ(contentsOf(to / "orva-host"), "#!/bin/sh\necho hello\n");
  EXPECT_EQ(contentsOf(to / "resources" / "strings-1.txt"), "안녕하세요");
  // The stored target texts are compared without following them, which works for the dangling link
  // as well.
  for (const auto* link : {"resources/current.txt", "outside", "dangling"}) {
    SCOPED_TRACE(link);
    ASSERT_TRUE(fs::is_symlink(to / link));
    EXPECT_EQ(fs::read_symlink(to / link), fs::read_symlink(from / link));
  }
  // The FIFO is checked by type alone: opening it to read would block until something opened it
  // for writing.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(to / "pipe")));
  for (const auto* item : {"", "orva-host", "resources", "resources/strings-1.txt", "pipe"}) {
    SCOPED_TRACE(item);
    EXPECT_EQ(modeOf(to / item), modeOf(from / item));
  }
  // The comparison with the source would also pass if both sides had lost the set-user-ID bit, so
  // two modes are checked against fixed values.
  EXPECT_EQ(modeOf(to / "orva-host"), 04755u);
  EXPECT_EQ(modeOf(to / "resources"), 0555u);
}

TEST_F(TreeCopyOfABundle, LeavesTheSourceAsItWas) {
  // Only the modification time is compared, since listing the folder to copy it may move its
  // access time on.
  const auto before = timesOf(from / "resources").modified;
  fs::create_directories(to.parent_path());
  ASSERT_EQ(TreeCopy::copy(from, to), std::nullopt);
  const auto after = timesOf(from / "resources").modified;
  EXPECT_EQ(std::pair(after.tv_sec, after.tv_nsec), std::pair(before.tv_sec, before.tv_nsec));
  EXPECT_EQ(modeOf(from / "resources"), 0555u);
  EXPECT_TRUE(fs::is_symlink(from / "resources" / "current.txt"));
}

TEST_F(TreeCopyOfABundle, RefusesWhatItCannotCopyAndSaysWhere) {
  fs::create_directories(to.parent_path());
  std::ofstream(scratch / "a-file") << "x";
  fs::create_directories(scratch / "taken");
  struct Case {
    const char* name;
    fs::path source;
    fs::path destination;
    fs::path failedAt;
    std::errc error;
  };
  // A missing source is blamed on the source path, the other three cases on the destination. An
  // existing folder is refused even when it is empty, and a parent that is a file gives a
  // different error from a parent that is missing.
  const std::vector<Case> cases{
      {"missing source", scratch / "gone", to, scratch / "gone",
       std::errc::no_such_file_or_directory},
      {"destination taken", from, scratch / "taken", scratch / "taken", std::errc::file_exists},
      {"destination below a file", from, scratch / "a-file" / "copy", scratch / "a-file" / "copy",
       std::errc::not_a_directory},
      {"destination folder missing", from, scratch / "none" / "copy", scratch / "none" / "copy",
       std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failed = TreeCopy::copy(c.source, c.destination);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->path, c.failedAt);
    EXPECT_EQ(failed->error, std::make_error_code(c.error));
    EXPECT_EQ(failed->description(),
              c.failedAt.string() + ": " + std::make_error_code(c.error).message());
  }
}

TEST(TreeCopyOfOneItem, CopiesAFileOrALinkOnItsOwn) {
  test::TempDir scratch;
  std::ofstream(scratch / "file") << "bytes";
  ::chmod((scratch / "file").c_str(), 0600);
  fs::create_symlink("file", scratch / "link");

  ASSERT_EQ(TreeCopy::copy(scratch / "file", scratch / "file-copy"), std::nullopt);
  // The new link keeps the target text file; a copy that followed the link would leave a regular
  // file holding the bytes.
  ASSERT_EQ(TreeCopy::copy(scratch / "link", scratch / "link-copy"), std::nullopt);

  EXPECT_EQ(contentsOf(scratch / "file-copy"), "bytes");
  EXPECT_EQ(modeOf(scratch / "file-copy"), 0600u);
  ASSERT_TRUE(fs::is_symlink(scratch / "link-copy"));
  EXPECT_EQ(fs::read_symlink(scratch / "link-copy"), "file");
}

}  // namespace
}  // namespace orva
