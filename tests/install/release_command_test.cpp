// The signing program's "release" command, as a maker runs it, read back by the update client.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bundle_fixture.h"
#include "install/update_client.h"
#include "platform/process/tool_run.h"
#include "release_shelf.h"
#include "support/test_signing_key.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using Route = test::HttpsTestServer::Route;
using test::ReleaseShelf;

template <class T>
std::string failureOf(const UpdateClient::Result<T>& result) {
  const auto* failure = std::get_if<UpdateClient::Failure>(&result);
  return failure ? failure->description() : "no failure";
}

class ReleaseCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!shelf_.testKey()) GTEST_SKIP() << "the build pins no test key (ORVA_TEST_SIGNING)";
    bundle_.writeInfo("com.ondrelo.quillbeamapp.host", "58");
    fs::create_directories(published());
  }

  fs::path published() const { return shelf_.scratch() / "published"; }

  // orva-sign release, run in the folder the archive and the feed are published from.
  ToolTranscript release(const std::string& baseURL) {
    return runToolToTheEnd("/bin/sh",
                           {"-c", "cd \"$1\" && exec \"$2\" release \"$3\" \"$4\" \"$5\"", "sh",
                            published().string(), ORVA_SIGN_PROGRAM, bundle_.bundle().string(),
                            test::testSigningKeyFile()->string(), baseURL});
  }

  // The feed fetched, the archive downloaded and unpacked: the bundle, or the failure.
  std::string fetchAndUnpack(const net::ResourceUrl& feed) {
    const auto release = UpdateClient::fetchFeed(feed);
    if (std::holds_alternative<UpdateClient::Failure>(release)) return failureOf(release);
    const auto archive = UpdateClient::download(std::get<UpdateRelease>(release), workFolder());
    if (std::holds_alternative<UpdateClient::Failure>(archive)) return failureOf(archive);
    const auto bundle =
        UpdateClient::unpack(std::get<fs::path>(archive), workFolder() / "unpacked");
    if (std::holds_alternative<UpdateClient::Failure>(bundle)) return failureOf(bundle);
    unpacked_ = std::get<fs::path>(bundle);
    return "no failure";
  }

  fs::path workFolder() const { return shelf_.workFolder(); }

  ReleaseShelf shelf_;
  test::BundleFixture bundle_;
  fs::path unpacked_;
};

TEST_F(ReleaseCommandTest, AFileReleaseIsReadBackAsASignedCopyOfTheBuild) {
  const auto base = net::ResourceUrl::ofFile(published()).text;
  const auto made = release(base);
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_TRUE(fs::exists(published() / "orva-host-58.zip"));

  ASSERT_EQ(fetchAndUnpack(net::ResourceUrl::ofFile(published() / "feed.json")), "no failure");
  EXPECT_EQ(unpacked_.filename(), "orva-host");
  EXPECT_EQ(UpdateClient::info(unpacked_).build, "58");
  EXPECT_EQ(UpdateClient::trustProblem(unpacked_, UpdateTrust::downloaded()), std::nullopt);
}

TEST_F(ReleaseCommandTest, AnHttpsReleaseIsFetchedFromItsServer) {
  const auto made = release(shelf_.server().url("/releases"));
  ASSERT_EQ(made.status, 0) << made.output;
  const auto feed = ReleaseShelf::readFile(published() / "feed.json");
  EXPECT_EQ(nlohmann::json::parse(feed)["url"], shelf_.server().url("/releases/orva-host-58.zip"));
  shelf_.server().route("/releases/feed.json", Route::of(200, feed));
  shelf_.server().route("/releases/orva-host-58.zip",
                        Route::of(200, ReleaseShelf::readFile(published() / "orva-host-58.zip")));

  ASSERT_EQ(fetchAndUnpack(*net::ResourceUrl::parse(shelf_.server().url("/releases/feed.json"))),
            "no failure");
  EXPECT_EQ(UpdateClient::trustProblem(unpacked_, UpdateTrust::downloaded()), std::nullopt);
}

TEST_F(ReleaseCommandTest, RefusesABaseThatNoFeedMayUse) {
  for (const auto* base : {"http://example.org/releases", "releases", "ftp://example.org/"}) {
    const auto made = release(base);
    EXPECT_EQ(made.status, 1) << base;
    EXPECT_NE(made.output.find("is no https or file URL"), std::string::npos) << made.output;
  }
  EXPECT_FALSE(fs::exists(published() / "feed.json"));
}

// The program reads "+58" and "058" as build 58, but compares a downloaded copy's texts with the
// feed's numbers written in decimal: such a release would be refused after every download.
TEST_F(ReleaseCommandTest, RefusesABundleWhoseDownloadedCopyWouldNotMatchTheFeed) {
  const struct {
    const char* build;
    const char* protocol;
  } rows[] = {{"+58", "10"}, {"058", "10"}, {"58", "010"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "build " << row.build << ", protocol " << row.protocol);
    bundle_.write("Info.json",
                  std::string(R"({"CFBundleIdentifier": "com.ondrelo.quillbeamapp.host",
                                               "CFBundleShortVersionString": "1.4",
                                               "CFBundleVersion": ")") +
                      row.build + R"(", "ORVAProtocolVersion": ")" + row.protocol + R"("})");
    const auto made = release(net::ResourceUrl::ofFile(published()).text);
    EXPECT_EQ(made.status, 1);
    EXPECT_NE(made.output.find("a downloaded copy would not match the feed"), std::string::npos)
        << made.output;
    EXPECT_FALSE(fs::exists(published() / "feed.json"));
  }
}

}  // namespace
}  // namespace orva
