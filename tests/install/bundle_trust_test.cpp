// Whether a copy of the program on disk is a signed release, a self-built copy, or neither.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

#include "bundle_fixture.h"
#include "install/bundle_trust.h"
#include "install/manifest_signature.h"
#include "install/update_trust.h"
#include "platform/hex_text.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using test::BundleFixture;

// The keys of one row: the maker's key (pinned), one nobody pinned, and one pinned but revoked.
struct Keys {
  Ed25519::KeyPair maker = Ed25519::generate();
  Ed25519::KeyPair stranger = Ed25519::generate();
  Ed25519::KeyPair withdrawn = Ed25519::generate();

  BundleTrust checker() const {
    return BundleTrust({.pinned = {maker.publicKey, withdrawn.publicKey},
                        .revoked = {ManifestSignature::keyIDOf(withdrawn.publicKey)}});
  }
};

using Arrange = void (*)(const BundleFixture&, const Keys&);

struct TrustCase {
  const char* name;
  Arrange arrange;
  // Expected problems; "{stranger}" and "{withdrawn}" stand for those keys' ids.
  std::optional<std::string> developerID;
  std::optional<std::string> identifierOnly;
  std::optional<std::string> revocation;
  friend void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }
};

std::optional<std::string> withKeyIDs(std::optional<std::string> text, const Keys& keys) {
  if (!text) return text;
  for (const auto& [mark, key] :
       {std::pair{"{stranger}", &keys.stranger}, std::pair{"{withdrawn}", &keys.withdrawn}}) {
    if (const auto at = text->find(mark); at != std::string::npos) {
      text->replace(at, std::string_view(mark).size(), ManifestSignature::keyIDOf(key->publicKey));
    }
  }
  return text;
}

void flipSignatureBit(const fs::path& bundle) {
  const auto file = bundle / "Signature" / "manifest.sig";
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto signature = ManifestSignature::parse(text);
  ASSERT_TRUE(signature);
  signature->signature[10] ^= 0x01;
  std::ofstream(file, std::ios::trunc) << signature->text();
}

class BundleTrustTable : public testing::TestWithParam<TrustCase> {};

TEST_P(BundleTrustTable, DeveloperIDIdentifierOnlyAndRevocation) {
  const auto& row = GetParam();
  const Keys keys;
  const BundleFixture fixture;
  row.arrange(fixture, keys);
  const auto checker = keys.checker();
  const auto& bundle = fixture.bundle();

  EXPECT_EQ(checker.trustProblem(bundle, UpdateTrust::developerID()),
            withKeyIDs(row.developerID, keys));
  EXPECT_EQ(checker.trustProblem(bundle, UpdateTrust::identifierOnly()),
            withKeyIDs(row.identifierOnly, keys));
  EXPECT_EQ(checker.revocationProblem(bundle, UpdateTrust::developerID()),
            withKeyIDs(row.revocation, keys));
}

const TrustCase kTrustCases[] = {
    {"Valid", [](const BundleFixture& f, const Keys& k) { f.sign(k.maker); }, std::nullopt,
     std::nullopt, std::nullopt},
    {"AByteChanged",
     [](const BundleFixture& f, const Keys& k) {
       f.sign(k.maker);
       f.write("resources/strings.txt", "안녕하세요\r");
     },
     "file changed: resources/strings.txt", "file changed: resources/strings.txt", std::nullopt},
    {"AFileAdded",
     [](const BundleFixture& f, const Keys& k) {
       f.sign(k.maker);
       f.write("resources/icons/extra.svg", "<svg/>");
     },
     "extra file: resources/icons/extra.svg", "extra file: resources/icons/extra.svg",
     std::nullopt},
    {"AHiddenFileAdded",
     [](const BundleFixture& f, const Keys& k) {
       f.sign(k.maker);
       f.write(".preload", "LD_PRELOAD");
     },
     "extra file: .preload", "extra file: .preload", std::nullopt},
    {"AFileRemoved",
     [](const BundleFixture& f, const Keys& k) {
       f.sign(k.maker);
       fs::remove(f.bundle() / "resources/icons/tray.svg");
     },
     "missing file: resources/icons/tray.svg", "missing file: resources/icons/tray.svg",
     std::nullopt},
    {"ModeChangedAfterSigning",
     [](const BundleFixture& f, const Keys& k) {
       f.sign(k.maker);
       fs::permissions(f.bundle() / "resources/strings.txt", fs::perms(0755));
     },
     "file changed: resources/strings.txt", "file changed: resources/strings.txt", std::nullopt},
    // Listed faithfully in a signed manifest and still refused: a signed copy holds no such mode.
    {"Mode4755",
     [](const BundleFixture& f, const Keys& k) {
       ASSERT_EQ(::chmod((f.bundle() / "orva-host").c_str(), 04755), 0);
       f.signAsIs(k.maker);
     },
     "file changed: orva-host", "file changed: orva-host", std::nullopt},
    {"Mode0666",
     [](const BundleFixture& f, const Keys& k) {
       fs::permissions(f.bundle() / "resources/strings.txt", fs::perms(0666));
       f.signAsIs(k.maker);
     },
     "file changed: resources/strings.txt", "file changed: resources/strings.txt", std::nullopt},
    {"SymlinkLeavingTheBundle",
     [](const BundleFixture& f, const Keys& k) {
       fs::create_symlink("../x", f.bundle() / "x-link");
       f.signAsIs(k.maker);
     },
     "file changed: x-link", "file changed: x-link", std::nullopt},
    {"SymlinkClimbingOutFromBelow",
     [](const BundleFixture& f, const Keys& k) {
       fs::create_symlink("../../../outside/x", f.bundle() / "resources/icons/up");
       f.signAsIs(k.maker);
     },
     "file changed: resources/icons/up", "file changed: resources/icons/up", std::nullopt},
    {"SymlinkToAnAbsolutePath",
     [](const BundleFixture& f, const Keys& k) {
       fs::create_symlink("/etc/passwd", f.bundle() / "resources/passwd");
       f.signAsIs(k.maker);
     },
     "file changed: resources/passwd", "file changed: resources/passwd", std::nullopt},
    {"SymlinkedFolder",
     [](const BundleFixture& f, const Keys& k) {
       fs::create_symlink("icons", f.bundle() / "resources/pictures");
       f.signAsIs(k.maker);
     },
     "file changed: resources/pictures", "file changed: resources/pictures", std::nullopt},
    // The walk reads the link itself: the same files behind it count for nothing.
    {"FolderSwappedForALinkToACopyOfIt",
     [](const BundleFixture& f, const Keys& k) {
       f.sign(k.maker);
       const auto icons = f.bundle() / "resources/icons";
       fs::copy(icons, f.outside() / "icons", fs::copy_options::recursive);
       fs::remove_all(icons);
       fs::create_symlink(f.outside() / "icons", icons);
     },
     "file changed: resources/icons", "file changed: resources/icons", std::nullopt},
    {"AFifo",
     [](const BundleFixture& f, const Keys& k) {
       f.sign(k.maker);
       ASSERT_EQ(::mkfifo((f.bundle() / "resources/pipe").c_str(), 0644), 0);
     },
     "extra file: resources/pipe", "extra file: resources/pipe", std::nullopt},
    {"InfoBuild58OverManifest57",
     [](const BundleFixture& f, const Keys& k) {
       f.writeInfo("com.ondrelo.quillbeamapp.host", "58");
       f.signAsIs(k.maker, [](BundleManifest& manifest) { manifest.build = "57"; });
     },
     "file changed: Info.json", "file changed: Info.json", std::nullopt},
    {"AnotherIdentifier",
     [](const BundleFixture& f, const Keys& k) {
       f.writeInfo("com.example.other", "57");
       f.sign(k.maker);
     },
     "identifier", "identifier", std::nullopt},
    {"AnUnpinnedKey", [](const BundleFixture& f, const Keys& k) { f.sign(k.stranger); },
     "unknown key {stranger}", std::nullopt, std::nullopt},
    // Whoever signed it, an unpinned copy must still hold exactly what its manifest lists.
    {"AnUnpinnedKeyAndAByteChanged",
     [](const BundleFixture& f, const Keys& k) {
       f.sign(k.stranger);
       f.write("orva-host",
               "\x7f"
               "ELF another program");
       fs::permissions(f.bundle() / "orva-host", fs::perms(0755));
     },
     "unknown key {stranger}", "file changed: orva-host", std::nullopt},
    {"AFlippedSignature",
     [](const BundleFixture& f, const Keys& k) {
       f.sign(k.maker);
       flipSignatureBit(f.bundle());
     },
     "bad signature", "bad signature", std::nullopt},
    {"Unsigned",
     [](const BundleFixture& f, const Keys& k) {
       f.sign(k.maker);
       fs::remove(f.bundle() / "Signature/manifest.sig");
     },
     "bad signature", std::nullopt, std::nullopt},
    {"NoManifest", [](const BundleFixture&, const Keys&) {}, "no code", "no code", std::nullopt},
    {"ARevokedKey", [](const BundleFixture& f, const Keys& k) { f.sign(k.withdrawn); },
     std::nullopt, std::nullopt, "key {withdrawn} revoked"},
};

INSTANTIATE_TEST_SUITE_P(Copies, BundleTrustTable, testing::ValuesIn(kTrustCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BundleTrust, ABundleThatIsALinkIsNoBundle) {
  const Keys keys;
  const BundleFixture fixture;
  fixture.sign(keys.maker);
  const auto link = fixture.outside() / "orva-host";
  fs::create_symlink(fixture.bundle(), link);
  EXPECT_EQ(keys.checker().trustProblem(link, UpdateTrust::identifierOnly()), "no code");
}

TEST(BundleTrust, AManifestThatIsALinkIsNoManifest) {
  const Keys keys;
  const BundleFixture fixture;
  fixture.sign(keys.maker);
  const auto manifest = fixture.bundle() / "Signature/manifest.json";
  fs::rename(manifest, fixture.outside() / "manifest.json");
  fs::create_symlink(fixture.outside() / "manifest.json", manifest);
  EXPECT_EQ(keys.checker().trustProblem(fixture.bundle(), UpdateTrust::developerID()), "no code");
}

// A checker with no key (a build given none) never sees a release.
TEST(BundleTrust, WithoutPinnedKeysNothingIsADeveloperIDCopy) {
  const Keys keys;
  const BundleFixture fixture;
  fixture.sign(keys.maker);
  const BundleTrust unpinned({});
  EXPECT_EQ(unpinned.trustProblem(fixture.bundle(), UpdateTrust::developerID()),
            "unknown key " + ManifestSignature::keyIDOf(keys.maker.publicKey));
  EXPECT_EQ(unpinned.trustProblem(fixture.bundle(), UpdateTrust::identifierOnly()), std::nullopt);
}

}  // namespace
}  // namespace orva
