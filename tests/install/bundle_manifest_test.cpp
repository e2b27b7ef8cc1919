// The manifest a signed copy carries: written and read back as the same thing, and refused when
// it is anything but a plain list of the bundle's own entries.
#include <gmock/gmock.h>

#include <string>

#include "install/bundle_manifest.h"
#include "platform/crypto/sha256.h"

namespace orva {
namespace {

using Kind = FileTree::Kind;

BundleManifest sample() {
  return BundleManifest{"com.ondrelo.quillbeamapp.host",
                        "1.4",
                        "57",
                        "10",
                        {
                            {.path = "Info.json",
                             .kind = Kind::file,
                             .mode = 0644,
                             .size = 3,
                             .sha256 = Sha256::digest(viewOf("{}\n"))},
                            {.path = "resources", .kind = Kind::folder, .mode = 0755},
                            {.path = "resources/current.txt",
                             .kind = Kind::symlink,
                             .mode = 0777,
                             .target = "strings.txt"},
                        }};
}

TEST(BundleManifest, ReadsBackWhatItWrites) {
  const auto manifest = sample();
  const auto text = manifest.text();
  EXPECT_EQ(BundleManifest::parse(text), manifest);
  EXPECT_EQ(BundleManifest::parse(text)->text(), text) << "the same manifest, the same bytes";
  EXPECT_THAT(text, testing::HasSubstr("\"mode\": \"0644\""));
}

TEST(BundleManifest, OfSortsTheEntriesAndNeedsTheFourInfoValues) {
  const BundleInfo info{.bundleID = "com.ondrelo.quillbeamapp.host",
                        .version = "1.4",
                        .build = "57",
                        .protocolVersion = "10"};
  auto entries = sample().entries;
  std::swap(entries.front(), entries.back());
  EXPECT_EQ(BundleManifest::of(info, entries), sample());

  for (auto BundleInfo::*missing : {&BundleInfo::bundleID, &BundleInfo::version, &BundleInfo::build,
                                    &BundleInfo::protocolVersion}) {
    auto without = info;
    without.*missing = std::nullopt;
    EXPECT_EQ(BundleManifest::of(without, entries), std::nullopt);
  }
}

struct RefusedEntry {
  const char* name;
  std::string entry;  // one entry, as JSON
};

std::string manifestWith(const std::string& entries) {
  return R"({"identifier": "i", "version": "v", "build": "b", "protocol": "p", "entries": [)" +
         entries + "]}";
}

class BundleManifestRefuses : public testing::TestWithParam<RefusedEntry> {};

TEST_P(BundleManifestRefuses, AnEntryThatIsNoPlainEntryOfTheBundle) {
  EXPECT_EQ(BundleManifest::parse(manifestWith(GetParam().entry)), std::nullopt);
}

// The frame the refusals sit in is itself a manifest: each row is refused for its entry alone.
TEST(BundleManifest, TakesPlainEntriesInTheRefusalsFrame) {
  const auto manifest = BundleManifest::parse(manifestWith(
      R"({"path": "a", "kind": "folder", "mode": "0755"},
         {"path": "a/b", "kind": "file", "mode": "4755", "size": 1, "sha256": ")" +
      std::string(64, 'a') + R"("},
         {"path": "a/c", "kind": "symlink", "mode": "0777", "target": "/x"})"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->entries.size(), 3u);
  // A mode or a target a signed copy may not hold is still read: the checker refuses it.
  EXPECT_EQ(manifest->find("a/b")->mode, 04755u);
  EXPECT_EQ(manifest->find("a/c")->target, "/x");
  EXPECT_EQ(manifest->find("a/d"), nullptr);
}

const std::string kDigest(64, 'a');

INSTANTIATE_TEST_SUITE_P(
    Entries, BundleManifestRefuses,
    testing::Values(
        RefusedEntry{"AbsolutePath", R"({"path": "/etc", "kind": "folder", "mode": "0755"})"},
        RefusedEntry{"Climbing", R"({"path": "a/../../b", "kind": "folder", "mode": "0755"})"},
        RefusedEntry{"DotPart", R"({"path": "a/./b", "kind": "folder", "mode": "0755"})"},
        RefusedEntry{"EmptyPart", R"({"path": "a//b", "kind": "folder", "mode": "0755"})"},
        RefusedEntry{"TrailingSlash", R"({"path": "a/", "kind": "folder", "mode": "0755"})"},
        RefusedEntry{"InTheSignatureFolder",
                     R"({"path": "Signature/x", "kind": "folder", "mode": "0755"})"},
        RefusedEntry{"ADevice", R"({"path": "a", "kind": "special", "mode": "0644"})"},
        RefusedEntry{"ModeOfThreeDigits", R"({"path": "a", "kind": "folder", "mode": "755"})"},
        RefusedEntry{"ModeNotOctal", R"({"path": "a", "kind": "folder", "mode": "0855"})"},
        RefusedEntry{"ModeAsANumber", R"({"path": "a", "kind": "folder", "mode": 493})"},
        RefusedEntry{"FileWithoutDigest",
                     R"({"path": "a", "kind": "file", "mode": "0644", "size": 1})"},
        RefusedEntry{"DigestInCapitals", R"({"path": "a", "kind": "file", "mode": "0644",
                                            "size": 1, "sha256": ")" +
                                             std::string(64, 'A') + "\"}"},
        RefusedEntry{"DigestOneDigitShort", R"({"path": "a", "kind": "file", "mode": "0644",
                                               "size": 1, "sha256": ")" +
                                                std::string(63, 'a') + "\"}"},
        RefusedEntry{"NegativeSize", R"({"path": "a", "kind": "file", "mode": "0644",
                                        "size": -1, "sha256": ")" +
                                         kDigest + "\"}"},
        RefusedEntry{"LinkWithoutTarget", R"({"path": "a", "kind": "symlink", "mode": "0777"})"},
        RefusedEntry{"Twice", R"({"path": "a", "kind": "folder", "mode": "0755"},
                                {"path": "a", "kind": "folder", "mode": "0755"})"},
        RefusedEntry{"OutOfOrder", R"({"path": "b", "kind": "folder", "mode": "0755"},
                                     {"path": "a", "kind": "folder", "mode": "0755"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BundleManifest, RefusesADocumentWithoutItsIdentity) {
  EXPECT_EQ(BundleManifest::parse("not json"), std::nullopt);
  EXPECT_EQ(BundleManifest::parse("[]"), std::nullopt);
  EXPECT_EQ(BundleManifest::parse(R"({"identifier": "i", "version": "v", "build": 57,
                                      "protocol": "p", "entries": []})"),
            std::nullopt);
  EXPECT_EQ(BundleManifest::parse(R"({"identifier": "i", "version": "v", "build": "57",
                                      "protocol": "p"})"),
            std::nullopt);
}

// Copies are told apart by build; a build that does not read as one (BuildNumber::read) gives
// none, so it never counts as older or newer than another.
TEST(BundleInfoBuildNumber, ReadsOnlyAWholeDecimalInteger) {
  const struct {
    std::optional<std::string> build;
    std::optional<std::int64_t> number;
  } cases[] = {
      {"57", 57},
      {"0", 0},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"57a", std::nullopt},
      {" 57", std::nullopt},
      {"+57", 57},
      {"1.4", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& row : cases) {
    const BundleInfo info{.build = row.build};
    EXPECT_EQ(info.buildNumber(), row.number) << row.build.value_or("(none)");
  }
}

}  // namespace
}  // namespace orva
