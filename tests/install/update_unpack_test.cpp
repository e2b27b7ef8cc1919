#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "install/update_client.h"
#include "platform/archive/zip_entry_check.h"
#include "platform/archive/zip_extractor.h"
#include "platform/crypto/ed25519.h"
#include "release_shelf.h"
#include "test_zip.h"

namespace orva {
namespace ZipExtractor {

static void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.description; }

}  // namespace ZipExtractor
namespace {

namespace fs = std::filesystem;
using Route = test::HttpsTestServer::Route;
using test::ReleaseShelf;
using test::TestZipEntry;
using Entries = std::vector<TestZipEntry>;

template <class T>
std::string failureOf(const UpdateClient::Result<T>& result) {
  const auto* failure = std::get_if<UpdateClient::Failure>(&result);
  return failure ? failure->description() : "no failure";
}

// Every path below `folder`, relative to it.
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> paths;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    paths.insert(it->path().lexically_relative(folder).string());
  }
  return paths;
}

// How a row's archive and feed are made from its entries.
enum class Publishing {
  signedByTestKey,
  bytesChangedOldDigest,  // the archive changed after the feed was made
  digestAdjusted,         // ... and the feed's size and digest made to fit, the signature kept
  anotherKey,             // signed by a key the build does not pin
  signedAsAnotherBuild,   // the feed says 58, the signature was made for 56
};

struct RefusalCase {
  std::string name;
  std::function<Entries(const fs::path& scratch)> entries;
  Publishing publishing;
  std::string failure;  // the description starts with this
};

Entries withBundle(Entries extra) {
  auto entries = test::testBundleEntries();
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

TestZipEntry fileOfZeros(std::string name, std::uint64_t length) {
  TestZipEntry entry{std::move(name)};
  entry.zeros = length;
  return entry;
}

// A work folder with a canary folder beside "unpacked": whatever the archive holds, nothing may
// be written outside "unpacked", and a refused archive leaves no "unpacked" behind.
class UpdateRefusals : public testing::TestWithParam<RefusalCase> {
 protected:
  void SetUp() override {
    if (!shelf_.testKey()) GTEST_SKIP() << "the build pins no test key (ORVA_TEST_SIGNING)";
    fs::create_directories(canary());
    std::ofstream(canary() / "secret") << "the canary";
  }

  fs::path work() const { return shelf_.workFolder(); }
  fs::path canary() const { return work() / "canary"; }

  UpdateRelease publish(const fs::path& zip, Publishing publishing) {
    const auto url = shelf_.server().url("/a.zip");
    auto release = shelf_.releaseOf(zip, url);
    switch (publishing) {
      case Publishing::signedByTestKey: break;
      case Publishing::bytesChangedOldDigest: flipLastByte(zip); break;
      case Publishing::digestAdjusted: {
        flipLastByte(zip);
        const auto signature = release.signature;
        release = shelf_.releaseOf(zip, url);
        release.signature = signature;
        break;
      }
      case Publishing::anotherKey:
        release = shelf_.releaseOf(zip, url, 58, Ed25519::generate().privateKey);
        break;
      case Publishing::signedAsAnotherBuild: {
        release = shelf_.releaseOf(zip, url, 56);
        release.build = 58;
        break;
      }
    }
    shelf_.server().route("/a.zip", Route::of(200, ReleaseShelf::readFile(zip)));
    return release;
  }

  static void flipLastByte(const fs::path& zip) {
    auto bytes = ReleaseShelf::readFile(zip);
    bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
  }

  ReleaseShelf shelf_;
};

TEST_P(UpdateRefusals, RefusesTheArchiveAndWritesNothingOutsideUnpacked) {
  const auto& row = GetParam();
  const auto zip = shelf_.scratch() / "release.zip";
  test::writeTestZip(zip, row.entries(shelf_.scratch()));
  const auto outsideBefore = listing(shelf_.scratch());
  const auto release = publish(zip, row.publishing);

  auto outcome = [&]() -> UpdateClient::Result<fs::path> {
    const auto archive = UpdateClient::download(release, work());
    if (std::holds_alternative<UpdateClient::Failure>(archive)) return archive;
    return UpdateClient::unpack(std::get<fs::path>(archive), work() / "unpacked");
  }();

  EXPECT_EQ(failureOf(outcome).rfind(row.failure, 0), 0U) << failureOf(outcome);
  EXPECT_EQ(ReleaseShelf::readFile(canary() / "secret"), "the canary");
  EXPECT_EQ(listing(canary()), std::set<std::string>{"secret"});
  // Only the archive and "unpacked" (kept when the archive itself was fine) are new.
  const auto workRelative = work().lexically_relative(shelf_.scratch());
  for (const auto& path : listing(shelf_.scratch())) {
    if (outsideBefore.contains(path)) continue;
    const auto inWork = fs::path(path).lexically_relative(workRelative);
    const auto first = inWork.empty() ? std::string() : inWork.begin()->string();
    EXPECT_TRUE(first == "update.zip" || first == "unpacked") << "written outside: " << path;
  }
  if (row.failure.rfind("unpack failed", 0) == 0) {
    EXPECT_FALSE(fs::exists(work() / "unpacked"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateRefusals,
    testing::Values(
        RefusalCase{"bytesChanged", [](const fs::path&) { return withBundle({}); },
                    Publishing::bytesChangedOldDigest, "checksum mismatch"},
        RefusalCase{"digestAdjusted", [](const fs::path&) { return withBundle({}); },
                    Publishing::digestAdjusted, "not trusted: archive signature: bad signature"},
        RefusalCase{"anotherKey", [](const fs::path&) { return withBundle({}); },
                    Publishing::anotherKey, "not trusted: archive signature: unknown key"},
        RefusalCase{"signedAsBuild56", [](const fs::path&) { return withBundle({}); },
                    Publishing::signedAsAnotherBuild,
                    "not trusted: archive signature: bad signature"},
        RefusalCase{"dotDotEntry",
                    [](const fs::path&) {
                      return withBundle({TestZipEntry::file("../canary/secret", "eaten")});
                    },
                    Publishing::signedByTestKey, "unpack failed (1): entry ../canary/secret"},
        RefusalCase{"dotDotInside",
                    [](const fs::path&) {
                      return withBundle({TestZipEntry::file("orva-host/../../canary/x", "x")});
                    },
                    Publishing::signedByTestKey,
                    "unpack failed (1): entry orva-host/../../canary/x"},
        RefusalCase{"absoluteEntry",
                    [](const fs::path& scratch) {
                      return withBundle({TestZipEntry::file((scratch / "escaped").string(), "x")});
                    },
                    Publishing::signedByTestKey, "unpack failed (1): entry /"},
        RefusalCase{"linkOutThenWriteThroughIt",
                    [](const fs::path&) {
                      return withBundle({TestZipEntry::symlink("orva-host/out", "../../canary"),
                                         TestZipEntry::file("orva-host/out/secret", "eaten")});
                    },
                    Publishing::signedByTestKey,
                    "unpack failed (1): entry orva-host/out: link leads out"},
        // "s" is the bundle's folder itself, so four of them and two ".." name the canary.
        RefusalCase{"linkChainedThroughALinkToTheCanary",
                    [](const fs::path&) {
                      return withBundle(
                          {TestZipEntry::symlink("orva-host/s", "."),
                           TestZipEntry::symlink("orva-host/L", "s/s/s/s/../../canary/secret")});
                    },
                    Publishing::signedByTestKey,
                    "unpack failed (1): entry orva-host/L: link passes through a link"},
        RefusalCase{"absoluteLink",
                    [](const fs::path& scratch) {
                      return withBundle({TestZipEntry::symlink("orva-host/out", scratch.string())});
                    },
                    Publishing::signedByTestKey,
                    "unpack failed (1): entry orva-host/out: link leads out"},
        RefusalCase{"writeThroughALinkInside",
                    [](const fs::path&) {
                      return withBundle({TestZipEntry::symlink("orva-host/inner", "resources"),
                                         TestZipEntry::file("orva-host/inner/added", "x")});
                    },
                    Publishing::signedByTestKey, "unpack failed (1): entry orva-host/inner/added"},
        RefusalCase{"bombOf1GiB",
                    [](const fs::path&) {
                      return withBundle({fileOfZeros("orva-host/bomb", std::uint64_t{1} << 30)});
                    },
                    Publishing::signedByTestKey,
                    "unpack failed (1): more than 536870912 bytes unpacked"},
        RefusalCase{"entries20001",
                    [](const fs::path&) {
                      TestZipEntry many{"orva-host/many/{}"};
                      // The bundle's entries and the folder, then enough to make 20,001.
                      many.count =
                          20'001 - 1 - static_cast<unsigned>(test::testBundleEntries().size());
                      return withBundle({TestZipEntry::dir("orva-host/many/"), many});
                    },
                    Publishing::signedByTestKey, "unpack failed (1): more than 20000 entries"},
        RefusalCase{"twoBundles",
                    [](const fs::path&) {
                      auto entries = test::testBundleEntries("orva-host");
                      for (auto& entry : test::testBundleEntries("orva-host-copy")) {
                        entries.push_back(entry);
                      }
                      return entries;
                    },
                    Publishing::signedByTestKey, "no app in the zip"},
        RefusalCase{"bundleOnlyInASubFolder",
                    [](const fs::path&) {
                      auto entries = test::testBundleEntries("release/orva-host");
                      entries.insert(entries.begin(), TestZipEntry::dir("release/"));
                      return entries;
                    },
                    Publishing::signedByTestKey, "no app in the zip"},
        RefusalCase{"noBundleAtAll",
                    [](const fs::path&) { return Entries{TestZipEntry::file("readme.txt", "hi")}; },
                    Publishing::signedByTestKey, "no app in the zip"}),
    [](const auto& info) { return info.param.name; });

TEST(UpdateUnpack, AcceptsFilesBesideTheOneBundleAndReplacesAnEarlierUnpacking) {
  test::TempDir scratch;
  const auto zip = scratch / "release.zip";
  test::writeTestZip(zip,
                     withBundle({TestZipEntry::file("README.txt", "read me"),
                                 TestZipEntry::file(".hidden", "x"), TestZipEntry::dir("notes/")}));
  const auto unpacked = scratch / "unpacked";
  fs::create_directories(unpacked / "old.app");
  const auto bundle = UpdateClient::unpack(zip, unpacked);
  ASSERT_EQ(failureOf(bundle), "no failure");
  EXPECT_EQ(std::get<fs::path>(bundle), unpacked / "orva-host");
  EXPECT_FALSE(fs::exists(unpacked / "old.app"));
  EXPECT_EQ(fs::read_symlink(unpacked / "orva-host" / "resources" / "current.txt"), "strings.txt");
  EXPECT_EQ(ReleaseShelf::readFile(unpacked / "README.txt"), "read me");
}

// --- the extractor's own limits and modes ---

class ZipExtractorTest : public testing::Test {
 protected:
  std::optional<ZipExtractor::Refusal> extract(const Entries& entries,
                                               const ZipExtractor::Limits& limits = {}) {
    const auto zip = scratch_ / "test.zip";
    test::writeTestZip(zip, entries);
    fs::remove_all(folder());
    fs::create_directories(folder());
    return ZipExtractor::extract(zip, folder(), limits);
  }
  fs::path folder() const { return scratch_ / "out"; }

  test::TempDir scratch_;
};

TEST_F(ZipExtractorTest, CountsEntriesUpToTheLimit) {
  const Entries three = {TestZipEntry::dir("a/"), TestZipEntry::file("a/b", "b"),
                         TestZipEntry::file("a/c", "c")};
  EXPECT_EQ(extract(three, {3, 1 << 20}), std::nullopt);
  auto four = three;
  four.push_back(TestZipEntry::file("a/d", "d"));
  EXPECT_EQ(extract(four, {3, 1 << 20}), ZipExtractor::Refusal{"more than 3 entries"});
}

TEST_F(ZipExtractorTest, CountsBytesAsTheyAreWrittenAcrossEntries) {
  const Entries two = {fileOfZeros("a", 600 << 10), fileOfZeros("b", 400 << 10)};
  EXPECT_EQ(extract(two, {100, 1 << 20}), std::nullopt);
  const Entries three = {fileOfZeros("a", 600 << 10), fileOfZeros("b", 400 << 10),
                         fileOfZeros("c", 100 << 10)};
  EXPECT_EQ(extract(three, {100, 1 << 20}),
            ZipExtractor::Refusal{"more than 1048576 bytes unpacked"});
}

TEST_F(ZipExtractorTest, ABombWhoseHeadersUnderstateItIsStoppedWhileWriting) {
  auto bomb = fileOfZeros("bomb", 8 << 20);
  bomb.claim = 1000;
  const auto refusal = extract({bomb}, {100, 1 << 20});
  ASSERT_TRUE(refusal);
  EXPECT_LE(fs::file_size(folder() / "bomb"), std::uintmax_t{1} << 20) << refusal->description;
}

TEST_F(ZipExtractorTest, MasksModesToThoseOfABundle) {
  const Entries entries = {{"d/", TestZipEntry::Kind::dir, "", 0777},
                           TestZipEntry::file("d/tool", "x", 04777),
                           TestZipEntry::file("d/script", "x", 0700),
                           TestZipEntry::file("d/shared", "x", 0666),
                           TestZipEntry::file("d/private", "x", 0600)};
  ASSERT_EQ(extract(entries), std::nullopt);
  const std::vector<std::pair<std::string, fs::perms>> modes = {{"d", fs::perms(0755)},
                                                                {"d/tool", fs::perms(0755)},
                                                                {"d/script", fs::perms(0755)},
                                                                {"d/shared", fs::perms(0644)},
                                                                {"d/private", fs::perms(0644)}};
  for (const auto& [path, mode] : modes) {
    EXPECT_EQ(fs::status(folder() / path).permissions(), mode) << path;
  }
}

// The zip reader knows files, folders and links only: an entry whose mode says FIFO, device or
// socket must come out as a plain file at most, never as the special file itself.
TEST_F(ZipExtractorTest, MakesNoSpecialFiles) {
  const Entries entries = {{"pipe", TestZipEntry::Kind::fifo},
                           {"tty", TestZipEntry::Kind::chardev},
                           {"sock", TestZipEntry::Kind::socket}};
  (void)extract(entries);
  for (const auto* name : {"pipe", "tty", "sock"}) {
    const auto status = fs::symlink_status(folder() / name);
    EXPECT_TRUE(
        status.type() == fs::file_type::not_found ||
        (status.type() == fs::file_type::regular && status.permissions() == fs::perms(0644)))
        << name;
  }
}

TEST_F(ZipExtractorTest, KeepsLinksThatStayInside) {
  const Entries entries = {
      TestZipEntry::file("a/b/f", "f"), TestZipEntry::symlink("a/b/up", "../b/f"),
      TestZipEntry::symlink("top", "a/b/f"), TestZipEntry::symlink("toALink", "a/b/up"),
      TestZipEntry::symlink("b", "a/b")};
  ASSERT_EQ(extract(entries), std::nullopt);
  EXPECT_EQ(ReleaseShelf::readFile(folder() / "a" / "b" / "up"), "f");
  EXPECT_EQ(ReleaseShelf::readFile(folder() / "top"), "f");
  // A link may lead to a link; only passing through one is refused.
  EXPECT_EQ(ReleaseShelf::readFile(folder() / "toALink"), "f");
  EXPECT_EQ(ReleaseShelf::readFile(folder() / "b" / "f"), "f");
  EXPECT_TRUE(extract({TestZipEntry::symlink("a/up", "../../x")}));
}

// Links whose texts stay inside one by one but lead out together: the link on disk resolves
// above the folder (here above the scratch folder, for "out" lies one below it).
struct LinkChainCase {
  std::string name;
  Entries entries;
  std::string refusal;
  friend void PrintTo(const LinkChainCase& row, std::ostream* out) { *out << row.name; }
};

class ZipLinkChains : public ZipExtractorTest, public testing::WithParamInterface<LinkChainCase> {};

TEST_P(ZipLinkChains, AreRefusedWhicheverLinkComesFirst) {
  const auto& row = GetParam();
  EXPECT_EQ(extract(row.entries), ZipExtractor::Refusal{row.refusal});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipLinkChains,
    testing::Values(LinkChainCase{"throughALinkMadeBefore",
                                  {TestZipEntry::symlink("s", "."),
                                   TestZipEntry::symlink("L", "s/s/s/s/../../../../x")},
                                  "entry L: link passes through a link"},
                    LinkChainCase{"throughALinkMadeAfter",
                                  {TestZipEntry::symlink("L", "s/s/s/s/../../../../x"),
                                   TestZipEntry::symlink("s", ".")},
                                  "entry s: an earlier link passes through it"},
                    LinkChainCase{"throughALinkDeeper",
                                  {TestZipEntry::symlink("a/b/up", ".."),
                                   TestZipEntry::symlink("a/L", "b/up/../../x")},
                                  "entry a/L: link passes through a link"},
                    // An empty folder gives way to a link of the same name when that is written.
                    LinkChainCase{
                        "throughAFolderThatBecomesALink",
                        {TestZipEntry::dir("d/"), TestZipEntry::symlink("L", "d/d/../../x"),
                         TestZipEntry::symlink("d", ".")},
                        "entry d: an earlier link passes through it"}),
    [](const auto& info) { return info.param.name; });

// A zip archive cannot carry a hard link: libarchive's zip reader never names one (an entry
// written as a hard link by its zip writer reads back as a plain file), so the check is proved on
// an entry made as the reader of another format would make it.
TEST(ZipEntryCheckTest, RefusesAHardLink) {
  std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                      archive_entry_free);
  archive_entry_set_pathname(entry.get(), "orva-host/hostname");
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_hardlink(entry.get(), "orva-host/Info.json");
  EXPECT_EQ(ZipEntryCheck().refusalOf(entry.get()),
            ZipExtractor::Refusal{"entry orva-host/hostname: hard link"});
}

TEST_F(ZipExtractorTest, RefusesWhatIsNoZipArchive) {
  std::ofstream(scratch_ / "not.zip") << std::string(2048, 'x');
  fs::create_directories(folder());
  EXPECT_TRUE(ZipExtractor::extract(scratch_ / "not.zip", folder()));
  EXPECT_TRUE(ZipExtractor::extract(scratch_ / "missing.zip", folder()));
  EXPECT_TRUE(ZipExtractor::extract(scratch_ / "not.zip", scratch_ / "no-folder"));
}

TEST_F(ZipExtractorTest, LeavesTheCallersWorkingFolderAlone) {
  const auto before = fs::current_path();
  ASSERT_EQ(extract({TestZipEntry::file("f", "f")}), std::nullopt);
  EXPECT_EQ(fs::current_path(), before);
}

}  // namespace
}  // namespace orva
