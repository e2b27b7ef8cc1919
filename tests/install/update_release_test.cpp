#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "install/release_signature.h"
#include "install/update_client_failure.h"
#include "install/update_decision.h"
#include "install/update_release.h"
#include "platform/crypto/ed25519.h"

namespace orva {
namespace {

using Json = nlohmann::ordered_json;
using net::ResourceUrl;

const std::string kDigest(64, 'a');

ResourceUrl urlOf(const std::string& text) {
  auto url = ResourceUrl::parse(text);
  EXPECT_TRUE(url) << text;
  return url.value_or(ResourceUrl{});
}

const ResourceUrl& httpsFeed() {
  static const auto feed = urlOf("https://updates.example/orva/feed.json");
  return feed;
}

Json validFeed() {
  return {{"schema", 1},    {"version", "1.4"},        {"build", 58},
          {"protocol", 10}, {"minimumSystem", "2.36"}, {"url", "orva-host-58.zip"},
          {"size", 2048},   {"sha256", kDigest}};
}

std::string koreanCharacters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "가";
  return text;
}

std::string repeated(const std::string& part, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += part;
  return text;
}

// One value of the feed changed (or removed, for a null `value` with `remove` set) and whether a
// release is still read from it.
struct FeedCase {
  std::string name;
  std::string key;
  Json value;
  bool accepted;
  bool remove = false;
};

class FeedRules : public testing::TestWithParam<FeedCase> {};

TEST_P(FeedRules, AcceptsOnlyDocumentsThatKeepEveryRule) {
  auto document = validFeed();
  if (GetParam().remove) {
    document.erase(GetParam().key);
  } else {
    document[GetParam().key] = GetParam().value;
  }
  EXPECT_EQ(UpdateRelease::parse(document.dump(), httpsFeed()).has_value(), GetParam().accepted)
      << document.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FeedRules,
    testing::Values(
        FeedCase{"schema2", "schema", 2, false},
        FeedCase{"schemaMissing", "schema", {}, false, true},
        FeedCase{"version32Korean", "version", koreanCharacters(32), true},
        FeedCase{"version33Korean", "version", koreanCharacters(33), false},
        // An accent that combines with its letter is one character for a person.
        FeedCase{"version32Combined", "version", repeated("e\xcc\x81", 32), true},
        FeedCase{"versionEmpty", "version", "", false},
        FeedCase{"versionNumber", "version", 1.4, false}, FeedCase{"build0", "build", 0, false},
        FeedCase{"build1", "build", 1, true}, FeedCase{"buildWrittenAsReal", "build", 58.0, false},
        FeedCase{"buildText", "build", "58", false},
        FeedCase{"buildBeyondInt64", "build", Json::parse("9223372036854775808"), false},
        FeedCase{"protocol0", "protocol", 0, false},
        FeedCase{"protocol65535", "protocol", 65535, true},
        FeedCase{"protocol65536", "protocol", 65536, false},
        FeedCase{"size1023", "size", 1023, false}, FeedCase{"size1024", "size", 1024, true},
        FeedCase{"size104857600", "size", 104857600, true},
        FeedCase{"size104857601", "size", 104857601, false},
        FeedCase{"sha256UpperCase", "sha256", std::string(64, 'A'), false},
        FeedCase{"sha256Of63", "sha256", std::string(63, 'a'), false},
        FeedCase{"sha256Of65", "sha256", std::string(65, 'a'), false},
        FeedCase{"sha256NotHex", "sha256", std::string(63, 'a') + "g", false},
        FeedCase{"minimumAbsent", "minimumSystem", {}, true, true},
        FeedCase{"minimumNull", "minimumSystem", nullptr, true},
        FeedCase{"minimum14", "minimumSystem", "14", true},
        FeedCase{"minimumEmptyPiece", "minimumSystem", "1..2", false},
        FeedCase{"minimumFourPieces", "minimumSystem", "1.2.3.4", false},
        FeedCase{"minimumNumber", "minimumSystem", 14, false},
        FeedCase{"urlMissing", "url", {}, false, true},
        FeedCase{"urlAnotherHost", "url", "https://elsewhere.example/orva-host-58.zip", false},
        FeedCase{"urlAnotherScheme", "url", "http://updates.example/orva-host-58.zip", false},
        FeedCase{"urlSameHostAbsolute", "url", "https://updates.example/b/x.zip", true},
        FeedCase{"signatureNotAnObject", "signature", "1bcf3394c755c9d2", false},
        FeedCase{"signatureShort", "signature",
                 Json{{"key", "1bcf3394c755c9d2"}, {"signature", "ab"}}, false},
        FeedCase{"unknownKeyIgnored", "channel", "beta", true}),
    [](const auto& info) { return info.param.name; });

TEST(UpdateRelease, ReadsEveryValueOfAValidDocument) {
  const auto release = UpdateRelease::parse(validFeed().dump(), httpsFeed());
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "1.4");
  EXPECT_EQ(release->build, 58);
  EXPECT_EQ(release->protocolVersion, 10);
  EXPECT_EQ(release->minimumSystem, (UpdateRelease::SystemVersion{2, 36, 0}));
  EXPECT_EQ(release->download.text, "https://updates.example/orva/orva-host-58.zip");
  EXPECT_EQ(release->size, 2048);
  EXPECT_EQ(release->sha256, kDigest);
  EXPECT_EQ(release->signature, std::nullopt);
  EXPECT_EQ(release->title(), "1.4 (58)");
}

TEST(UpdateRelease, AbsentMinimumSystemIsZero) {
  auto document = validFeed();
  document.erase("minimumSystem");
  EXPECT_EQ(UpdateRelease::parse(document.dump(), httpsFeed())->minimumSystem,
            (UpdateRelease::SystemVersion{0, 0, 0}));
}

TEST(UpdateRelease, RefusesADocumentOneByteOverTheLimitWhateverItHolds) {
  const auto body = validFeed().dump();
  const auto padded = [&](std::size_t total) {
    return body + std::string(total - body.size(), ' ');
  };
  EXPECT_TRUE(UpdateRelease::parse(padded(65'536), httpsFeed()));
  EXPECT_FALSE(UpdateRelease::parse(padded(65'537), httpsFeed()));
}

TEST(UpdateRelease, RefusesWhatIsNoObject) {
  for (const auto* text : {"", "[]", "null", "{\"schema\": 1", "\"text\""}) {
    EXPECT_FALSE(UpdateRelease::parse(text, httpsFeed())) << text;
  }
}

struct UrlCase {
  std::string name;
  std::string feed;
  std::string url;
  std::optional<std::string> download;
};

class ArchiveUrls : public testing::TestWithParam<UrlCase> {};

TEST_P(ArchiveUrls, ResolveAgainstTheFeedAndStayOnItsServer) {
  auto document = validFeed();
  document["url"] = GetParam().url;
  const auto release = UpdateRelease::parse(document.dump(), urlOf(GetParam().feed));
  ASSERT_EQ(release.has_value(), GetParam().download.has_value());
  if (release) {
    EXPECT_EQ(release->download.text, *GetParam().download);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveUrls,
    testing::Values(
        UrlCase{"relativeReplacesLastPart", "https://h.example/a/feed.json", "b.zip",
                "https://h.example/a/b.zip"},
        UrlCase{"relativeClimbs", "https://h.example/a/feed.json", "../c/b.zip",
                "https://h.example/c/b.zip"},
        UrlCase{"otherPortSameHost", "https://h.example/feed.json", "https://h.example:8443/b.zip",
                "https://h.example:8443/b.zip"},
        UrlCase{"anotherHost", "https://h.example/feed.json", "https://x.example/b.zip", {}},
        UrlCase{"anotherScheme", "https://h.example/feed.json", "ftp://h.example/b.zip", {}},
        UrlCase{"fileFromHttps", "https://h.example/feed.json", "file:///tmp/b.zip", {}},
        UrlCase{"fileAndFile", "file:///srv/feed.json", "file:///srv/b.zip", "file:///srv/b.zip"},
        UrlCase{"fileRelative", "file:///srv/r/feed.json", "b.zip", "file:///srv/r/b.zip"},
        UrlCase{"fileToHttps", "file:///srv/feed.json", "https://h.example/b.zip", {}},
        UrlCase{"httpFeed", "http://h.example/feed.json", "b.zip", {}},
        UrlCase{"unreadableUrl", "https://h.example/feed.json", "https://[::1/b.zip", {}}),
    [](const auto& info) { return info.param.name; });

TEST(UpdateRelease, AllowsHttpsAndFileFeedsOnly) {
  EXPECT_TRUE(UpdateRelease::allowedScheme(urlOf("https://h.example/feed.json")));
  EXPECT_TRUE(UpdateRelease::allowedScheme(urlOf("file:///srv/feed.json")));
  for (const auto* text : {"http://h.example/feed.json", "ftp://h.example/f", "data:,x"}) {
    const auto url = ResourceUrl::parse(text);
    EXPECT_FALSE(url && UpdateRelease::allowedScheme(*url)) << text;
  }
  EXPECT_FALSE(ResourceUrl::parse("h.example/feed.json")) << "a URL without scheme";
}

// A file feed's archive is named by a URL; a path of any spelling must come back as it was.
TEST(ResourceUrl, FileUrlsCarryAnyPathThereAndBack) {
  for (const auto* path :
       {"/srv/feed.json", "/tmp/a b/c%41d.zip", "/tmp/q?#x/y", "/home/사용자/릴리스.zip"}) {
    const auto url = ResourceUrl::ofFile(path);
    EXPECT_EQ(url.scheme, "file") << path;
    EXPECT_EQ(url.host, std::nullopt) << path;
    EXPECT_EQ(ResourceUrl::parse(url.text), url) << url.text;
    EXPECT_EQ(url.filePath(), std::filesystem::path(path)) << url.text;
  }
  EXPECT_EQ(urlOf("https://h.example/x").filePath(), std::nullopt);
  const auto elsewhere = ResourceUrl::parse("file://other.example/x");
  EXPECT_FALSE(elsewhere && elsewhere->filePath()) << "a file on another machine";
}

TEST(UpdateRelease, ReadsSystemVersionTexts) {
  using V = UpdateRelease::SystemVersion;
  const std::vector<std::pair<std::string, std::optional<V>>> cases = {
      {"14", V{14, 0, 0}},
      {"13.5.1", V{13, 5, 1}},
      {"2.36", V{2, 36, 0}},
      {"+2.36", V{2, 36, 0}},
      {"-0", V{0, 0, 0}},
      {"", std::nullopt},
      {"14.", std::nullopt},
      {".14", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"-1", std::nullopt},
      {"1.x", std::nullopt},
      {" 1", std::nullopt},
      {"99999999999999999999", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(UpdateRelease::systemVersion(text), expected) << '"' << text << '"';
  }
}

TEST(UpdateRelease, MatchesOnlyTheExactTextsOfItsBuildAndProtocol) {
  auto release = *UpdateRelease::parse(validFeed().dump(), httpsFeed());
  release.build = 57;
  const std::optional<std::string> id = "com.ondrelo.quillbeamapp.host";
  EXPECT_TRUE(release.matches(id, "57", "10"));
  EXPECT_FALSE(release.matches(id, "57 ", "10"));
  EXPECT_FALSE(release.matches(id, "057", "10"));
  EXPECT_FALSE(release.matches(id, "57", "11"));
  EXPECT_FALSE(release.matches("com.example.other", "57", "10"));
  EXPECT_FALSE(release.matches(std::nullopt, "57", "10"));
  EXPECT_FALSE(release.matches(id, std::nullopt, "10"));
  EXPECT_FALSE(release.matches(id, "57", std::nullopt));
}

TEST(UpdateRelease, ItsDocumentReadsBackAsTheSameRelease) {
  auto release = *UpdateRelease::parse(validFeed().dump(), httpsFeed());
  const auto key = Ed25519::generate();
  release.signature = ReleaseSignature::make(key.privateKey, release);
  EXPECT_EQ(UpdateRelease::parse(release.document(), httpsFeed()), release);
}

// --- the decision ---

const Date kNow = Date{} + std::chrono::hours(24 * 365 * 56);

UpdateRelease releaseFor(std::int64_t build, std::uint16_t protocol, const char* minimum = "0") {
  auto document = validFeed();
  document["build"] = build;
  document["protocol"] = protocol;
  document["minimumSystem"] = minimum;
  return *UpdateRelease::parse(document.dump(), httpsFeed());
}

struct JudgeCase {
  std::string name;
  UpdateRelease release;
  std::int64_t running;
  std::optional<std::int64_t> skip;
  UpdateRelease::SystemVersion system;
  UpdateDecision::Sightings seen;
  UpdateDecision expected;
};

class Judge : public testing::TestWithParam<JudgeCase> {};

TEST_P(Judge, TheFirstRuleThatAppliesDecides) {
  const auto& c = GetParam();
  EXPECT_EQ(UpdateDecision::judge(c.release, c.running, c.skip, c.system, c.seen, kNow),
            c.expected);
}

using Stay = UpdateDecision::Stay;
constexpr UpdateRelease::SystemVersion kGlibc236{2, 36, 0};
const auto kJustInside = kNow - std::chrono::seconds(1'209'599);
const auto kJustOutside = kNow - std::chrono::seconds(1'209'600);

INSTANTIATE_TEST_SUITE_P(
    Cases, Judge,
    testing::Values(
        JudgeCase{"sameBuild",
                  releaseFor(57, 10),
                  57,
                  {},
                  kGlibc236,
                  {},
                  {Stay{"build 57 is not newer than 57"}}},
        JudgeCase{"skippedButOlder",
                  releaseFor(56, 10),
                  57,
                  56,
                  kGlibc236,
                  {},
                  {Stay{"build 56 is not newer than 57"}}},
        JudgeCase{"skipped",
                  releaseFor(58, 10),
                  57,
                  58,
                  kGlibc236,
                  {},
                  {Stay{"build 58 did not start on this Mac and was put back"}}},
        JudgeCase{
            "otherSkip", releaseFor(58, 10), 57, 59, kGlibc236, {}, {UpdateDecision::Install{}}},
        JudgeCase{"systemTooOld",
                  releaseFor(58, 10, "2.37"),
                  57,
                  {},
                  kGlibc236,
                  {},
                  {Stay{"needs glibc 2.37.0"}}},
        JudgeCase{"minorComparedAfterMajor",
                  releaseFor(58, 10, "1.99"),
                  57,
                  {},
                  kGlibc236,
                  {},
                  {UpdateDecision::Install{}}},
        JudgeCase{"systemJustEnough",
                  releaseFor(58, 10, "2.36"),
                  57,
                  {},
                  kGlibc236,
                  {},
                  {UpdateDecision::Install{}}},
        JudgeCase{"ownProtocol",
                  releaseFor(58, 10),
                  57,
                  {},
                  kGlibc236,
                  {{11, kJustOutside}},
                  {UpdateDecision::Install{}}},
        JudgeCase{"phoneSeenJustInside",
                  releaseFor(58, 11),
                  57,
                  {},
                  kGlibc236,
                  {{11, kJustInside}},
                  {UpdateDecision::InstallUrgently{}}},
        JudgeCase{"phoneSeenJustOutside",
                  releaseFor(58, 11),
                  57,
                  {},
                  kGlibc236,
                  {{11, kJustOutside}},
                  {UpdateDecision::WaitForPhones{11}}},
        JudgeCase{"phoneOfAnotherProtocol",
                  releaseFor(58, 11),
                  57,
                  {},
                  kGlibc236,
                  {{12, kJustInside}},
                  {UpdateDecision::WaitForPhones{11}}}),
    [](const auto& info) { return info.param.name; });

TEST(UpdateDecision, PrunesSightingsFourteenDaysOld) {
  const UpdateDecision::Sightings seen = {{11, kJustInside}, {12, kJustOutside}, {13, kNow}};
  EXPECT_EQ(UpdateDecision::pruned(seen, kNow),
            (UpdateDecision::Sightings{{11, kJustInside}, {13, kNow}}));
}

// --- the maker's signature ---

class ReleaseSignatureTest : public testing::Test {
 protected:
  ReleaseSignatureTest() : release_(*UpdateRelease::parse(validFeed().dump(), httpsFeed())) {
    release_.signature = ReleaseSignature::make(key_.privateKey, release_);
  }

  BundleTrust::Keys keys() const { return {{key_.publicKey}, {}}; }
  std::string keyID() const { return ManifestSignature::keyIDOf(key_.publicKey); }

  Ed25519::KeyPair key_ = Ed25519::generate();
  UpdateRelease release_;
};

TEST_F(ReleaseSignatureTest, SignsEveryValueTheProgramDecidesBy) {
  EXPECT_EQ(ReleaseSignature::message(release_),
            "orva-release-v2\ncom.ondrelo.quillbeamapp.host\n1.4\n58\n10\n2.36.0\n2048\n" +
                kDigest + "\n");
  EXPECT_EQ(ReleaseSignature::problem(release_, keys()), std::nullopt);
}

TEST_F(ReleaseSignatureTest, AnyChangedValueBreaksTheSignature) {
  const std::vector<std::pair<std::string, std::function<void(UpdateRelease&)>>> changes = {
      {"version", [](UpdateRelease& r) { r.version = "1.5"; }},
      {"build", [](UpdateRelease& r) { r.build = 56; }},
      {"protocol", [](UpdateRelease& r) { r.protocolVersion = 11; }},
      {"minimumSystem",
       [](UpdateRelease& r) {
         r.minimumSystem = {2, 37, 0};
       }},
      {"size", [](UpdateRelease& r) { r.size = 2049; }},
      {"sha256", [](UpdateRelease& r) { r.sha256 = std::string(64, 'b'); }}};
  for (const auto& [name, change] : changes) {
    auto changed = release_;
    change(changed);
    EXPECT_EQ(ReleaseSignature::problem(changed, keys()),
              UpdateClientFailure::notTrusted("archive signature: bad signature"))
        << name;
  }
}

TEST_F(ReleaseSignatureTest, RefusesMissingUnknownAndRevokedKeys) {
  auto unsigned_ = release_;
  unsigned_.signature.reset();
  EXPECT_EQ(ReleaseSignature::problem(unsigned_, keys())->description(),
            "not trusted: archive signature: missing");
  const auto other = Ed25519::generate();
  EXPECT_EQ(ReleaseSignature::problem(release_, {{other.publicKey}, {}})->description(),
            "not trusted: archive signature: unknown key " + keyID());
  EXPECT_EQ(ReleaseSignature::problem(release_, {{key_.publicKey}, {keyID()}}),
            UpdateClientFailure::revoked("archive signature: key " + keyID() + " revoked"));
}

TEST(UpdateClientFailure, DescribesEachFailureAsTheLogShowsIt) {
  using F = UpdateClientFailure;
  const std::vector<std::pair<F, std::string>> cases = {
      {F::http(404), "http 404"},
      {F::http(0), "http 0"},
      {F::unpack(-1), "unpack failed (-1)"},
      {F::unpack(1, "entry ../x: leaves the folder"),
       "unpack failed (1): entry ../x: leaves the folder"},
      {F::notTrusted("identifier"), "not trusted: identifier"},
      {F::revoked("key 1bcf3394c755c9d2 revoked"), "revoked: key 1bcf3394c755c9d2 revoked"},
      {F::badFeed(), "bad feed"},
      {F::tooBig(), "too big"},
      {F::checksum(), "checksum mismatch"},
      {F::noApp(), "no app in the zip"},
      {F::notTheRelease(), "the app is not the release the feed named"},
      {F::transport("Timeout was reached"), "Timeout was reached"},
      {F::cancelled(), "cancelled"}};
  for (const auto& [failure, text] : cases) EXPECT_EQ(failure.description(), text);
}

}  // namespace
}  // namespace orva
