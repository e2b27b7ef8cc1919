/*
 * Drives the update client against a local HTTPS server and against plain files, and checks both
 * the failure it reports and what it leaves on disk. A test in the fixture routes a feed or an
 * archive on the shelf's server, or writes one to the scratch folder, then calls the client and
 * looks at the returned variant. The client's static functions share no object, so a release, a
 * URL and the work folder are handed from one call to the next. The later tests use no server and
 * cover folder modes, the state folder's paths and the file digest.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "install/update_client.h"
#include "platform/crypto/sha256.h"
#include "platform/hex_text.h"
#include "release_shelf.h"
#include "test_zip.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using Route = test::HttpsTestServer::Route;
using test::ReleaseShelf;
using Clock = std::chrono::steady_clock;

// Turns either outcome into text, so one comparison covers success and failure and a failed check
// prints the real reason. Tests that go on to std::get the value assert on "no failure" first,
// since std::get throws when the variant holds a Failure.
template <class T>
std::string failureOf(const UpdateClient::Result<T>& result) {
  const auto* failure = std::get_if<UpdateClient::Failure>(&result);
  return failure ? failure->description() : "no failure";
}

// Masks away everything but the permission bits, so the result compares directly with an octal
// value such as 0700.
fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// GoogleTest builds a new fixture for each test, so routes, request counts and the work folder do
// not carry over from one test to the next.
class UpdateDownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies may rely on a key to sign
    // with and on the zip written below.
    if (!shelf_.testKey()) GTEST_SKIP() << "the build pins no test key (ORVA_TEST_SIGNING)";
    zip_ = shelf_.scratch() / "release.zip";
    test::writeTestZip(zip_, test::testBundleEntries("orva-host", "58"));
  }

  // The server's address is known only at run time, so the URL is built per call from a path. The
  // path must match the routed one, including its leading slash.
  net::ResourceUrl feedAt(const std::string& path) {
    return net::ResourceUrl::parse(shelf_.server().url(path)).value();
  }

  // Serves the release's feed document at "/feed.json".
  void serveFeed(const UpdateRelease& release) {
    shelf_.server().route("/feed.json", Route::of(200, release.document()));
  }

  ReleaseShelf shelf_;
  fs::path zip_;
};

// Walks the whole way in the order an update takes: feed, archive, bundle. Each step is asserted
// before its value is used by the next check.
TEST_F(UpdateDownloadTest, FetchesDownloadsAndUnpacksARelease) {
  const auto release = shelf_.serve(zip_, "/orva-host-58.zip");
  serveFeed(release);

  const auto fetched = UpdateClient::fetchFeed(feedAt("/feed.json"));
  ASSERT_EQ(failureOf(fetched), "no failure");
  // Equality with the release that was served shows that the document survives being written and
  // read back without losing a field that the comparison covers.
  EXPECT_EQ(std::get<UpdateRelease>(fetched), release);

  const auto archive = UpdateClient::download(release, shelf_.workFolder());
  ASSERT_EQ(failureOf(archive), "no failure");
  // The archive gets a fixed name in the work folder, whatever the URL calls it: here
  // "orva-host-58.zip" becomes "update.zip".
  EXPECT_EQ(std::get<fs::path>(archive), shelf_.workFolder() / "update.zip");
  EXPECT_EQ(ReleaseShelf::readFile(std::get<fs::path>(archive)), ReleaseShelf::readFile(zip_));
  EXPECT_EQ(modeOf(shelf_.workFolder()), fs::perms(0700));

  // Unpacks the original zip, which the check above has just shown to be byte for byte the
  // downloaded one. The result is the bundle folder inside the target, not the target itself.
  const auto bundle = UpdateClient::unpack(zip_, shelf_.workFolder() / "unpacked");
  ASSERT_EQ(failureOf(bundle), "no failure");
  EXPECT_EQ(std::get<fs::path>(bundle), shelf_.workFolder() / "unpacked" / "orva-host");
  EXPECT_TRUE(release.matches(UpdateClient::info(std::get<fs::path>(bundle)).bundleID,
                              UpdateClient::info(std::get<fs::path>(bundle)).build, "10"));
  EXPECT_EQ(modeOf(shelf_.workFolder() / "unpacked"), fs::perms(0700));
}

TEST_F(UpdateDownloadTest, OnlyStatus200Counts) {
  // None of these may be read as a feed, not even 304, which is no error in HTTP. The body is
  // valid JSON, so a client that ignored the status would report something about the feed instead.
  for (const int status : {304, 404, 500}) {
    shelf_.server().route("/feed.json", Route::of(status, "{}"));
    EXPECT_EQ(failureOf(UpdateClient::fetchFeed(feedAt("/feed.json"))),
              "http " + std::to_string(status));
  }
  shelf_.server().route("/gone.zip", Route::of(404, "not here"));
  // The release describes the real zip while its URL leads to the 404 route, so the status is what
  // has to stop the download, before any length or digest is compared.
  const auto release = shelf_.releaseOf(zip_, shelf_.server().url("/gone.zip"));
  EXPECT_EQ(failureOf(UpdateClient::download(release, shelf_.workFolder())), "http 404");
}

TEST_F(UpdateDownloadTest, ReadsTheFeedUpToItsLimit) {
  // The limit is 65,536 bytes inclusive. Blanks after a JSON document are legal, so padding
  // changes the length and nothing else: a document of 1,000 bytes would get 64,536 blanks for the
  // exact case and 64,537 for the one that is over. The document must be shorter than the limit,
  // or the unsigned subtraction would wrap.
  const auto document = shelf_.serve(zip_, "/a.zip").document();
  shelf_.server().route("/exact.json",
                        Route::of(200, document + std::string(65'536 - document.size(), ' ')));
  shelf_.server().route("/over.json",
                        Route::of(200, document + std::string(65'537 - document.size(), ' ')));
  shelf_.server().route("/broken.json", Route::of(200, "{\"schema\": 2}"));
  EXPECT_EQ(failureOf(UpdateClient::fetchFeed(feedAt("/exact.json"))), "no failure");
  EXPECT_EQ(failureOf(UpdateClient::fetchFeed(feedAt("/over.json"))), "too big");
  // This text is well-formed JSON, so "bad feed" covers a document with the wrong content as well
  // as one that cannot be parsed.
  EXPECT_EQ(failureOf(UpdateClient::fetchFeed(feedAt("/broken.json"))), "bad feed");
}

// The updater judges a release by its feed before it fetches the archive, so the signature is
// checked as the feed is read: a raised oldest system would otherwise hold every update back.
TEST_F(UpdateDownloadTest, RefusesAFeedWhoseSignatureDoesNotHold) {
  auto raised = shelf_.serve(zip_, "/a.zip");
  // Changed after the release was signed, so the signature is present but belongs to the old
  // value. That gives "bad signature", while the release without one below gives "missing".
  raised.minimumSystem = {99, 0, 0};
  shelf_.server().route("/raised.json", Route::of(200, raised.document()));
  auto unsigned_ = shelf_.serve(zip_, "/a.zip");
  unsigned_.signature.reset();
  shelf_.server().route("/unsigned.json", Route::of(200, unsigned_.document()));

  EXPECT_EQ(failureOf(UpdateClient::fetchFeed(feedAt("/raised.json"))),
            "not trusted: archive signature: bad signature");
  EXPECT_EQ(failureOf(UpdateClient::fetchFeed(feedAt("/unsigned.json"))),
            "not trusted: archive signature: missing");
}

TEST_F(UpdateDownloadTest, FollowsNoRedirect) {
  // The redirect's target is a second server whose certificate comes from an authority of its own,
  // and it has a valid feed ready at the same path.
  test::TestAuthority otherAuthority("other");
  const auto issued = otherAuthority.issue("127.0.0.1");
  test::HttpsTestServer other(issued.certificatePem, issued.keyPem);
  other.route("/feed.json", Route::of(200, shelf_.serve(zip_, "/a.zip").document()));
  shelf_.server().route("/feed.json", Route::of(302, "", {{"Location", other.url("/feed.json")}}));

  // The status of the first answer is itself the failure. Had the client gone on to the second
  // server, the result would be that server's outcome and not "http 302".
  EXPECT_EQ(failureOf(UpdateClient::fetchFeed(feedAt("/feed.json"))), "http 302");
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(UpdateDownloadTest, TrustsTheTestAuthorityThroughSslCertFile) {
  serveFeed(shelf_.serve(zip_, "/a.zip"));
  ::setenv("SSL_CERT_FILE", "/dev/null", 1);
  // With the variable pointing at an empty file there is no authority to vouch for the server's
  // certificate. The feed itself is in order, so the failure has to be one of transport and not of
  // status or content.
  const auto fetched = UpdateClient::fetchFeed(feedAt("/feed.json"));
  ASSERT_TRUE(std::holds_alternative<UpdateClient::Failure>(fetched));
  EXPECT_EQ(std::get<UpdateClient::Failure>(fetched).kind, UpdateClientFailure::Kind::transport);
}

TEST_F(UpdateDownloadTest, AShortArchiveFailsOnItsLengthBeforeItsDigest) {
  // The feed's digest is that of the short archive: only the length can tell it is wrong.
  auto body = ReleaseShelf::readFile(zip_);
  // If the zip has 1,000 bytes, the server sends 999 and the digest fits those 999, while the size
  // below is raised back to 1,000.
  body.pop_back();
  const auto shortZip = shelf_.scratch() / "short.zip";
  std::ofstream(shortZip, std::ios::binary) << body;
  auto release = shelf_.releaseOf(shortZip, shelf_.server().url("/a.zip"));
  release.size += 1;
  shelf_.server().route("/a.zip", Route::of(200, body));

  EXPECT_EQ(failureOf(UpdateClient::download(release, shelf_.workFolder())), "checksum mismatch");
}

TEST_F(UpdateDownloadTest, CutsOffAnArchiveLongerThanTheFeedSays) {
  const auto release = shelf_.releaseOf(zip_, shelf_.server().url("/a.zip"));
  // The right archive, followed by far more than fits a socket's buffers.
  const auto body = ReleaseShelf::readFile(zip_) + std::string(32 << 20, 'x');
  // The body is the zip plus 33,554,432 further bytes. Its beginning is exactly what the feed
  // promises, so a client that stopped quietly at the stated size would take it for good; the
  // surplus has to count as a failure.
  shelf_.server().route("/a.zip", Route::of(200, body));

  EXPECT_EQ(failureOf(UpdateClient::download(release, shelf_.workFolder())), "checksum mismatch");
  // The file on disk ends at the stated size even though the server offered more, so a wrong feed
  // or server cannot fill the disk. The server's own count below shows that the transfer was
  // broken off and not read to its end.
  EXPECT_EQ(fs::file_size(shelf_.workFolder() / "update.zip"),
            static_cast<std::uintmax_t>(release.size));
  EXPECT_LT(shelf_.server().bytesSent(), body.size());
}

TEST_F(UpdateDownloadTest, AStalledTransferFailsAfterTheWindow) {
  const auto body = ReleaseShelf::readFile(zip_);
  const auto release = shelf_.releaseOf(zip_, shelf_.server().url("/a.zip"));
  shelf_.server().route("/a.zip", Route::stalling(body, 100));
  const auto started = Clock::now();
  // The window is 1 s, and the other limit of 600 s lies far past the 15 s bound below, so an end
  // brought about by that one would fail the test.
  const auto result = UpdateClient::download(
      release, shelf_.workFolder(), {std::chrono::seconds(1), std::chrono::seconds(600), {}});
  const auto elapsed = Clock::now() - started;
  ASSERT_TRUE(std::holds_alternative<UpdateClient::Failure>(result));
  EXPECT_EQ(std::get<UpdateClient::Failure>(result).kind, UpdateClientFailure::Kind::transport)
      << failureOf(result);
  // The library averages the speed over a few seconds, so the end comes some seconds after the
  // window; the full 30 s window would take far longer.
  EXPECT_GE(elapsed, std::chrono::seconds(1));
  EXPECT_LT(elapsed, std::chrono::seconds(15));
}

TEST_F(UpdateDownloadTest, CancellingStopsTheTransfer) {
  const auto body = ReleaseShelf::readFile(zip_);
  const auto release = shelf_.releaseOf(zip_, shelf_.server().url("/a.zip"));
  shelf_.server().route("/a.zip", Route::stalling(body, 100));
  // The callback captures this reference, and the server outlives the call because the fixture
  // owns it. Waiting for bytesSent() to pass zero makes the cancellation hit a transfer under way,
  // unlike the next test.
  auto& server = shelf_.server();
  const auto started = Clock::now();
  // Cancelled once the first bytes went out; the stall window alone would take 30 s.
  const auto result = UpdateClient::download(
      release, shelf_.workFolder(), {{}, {}, [&server] { return server.bytesSent() > 0; }});
  EXPECT_EQ(failureOf(result), "cancelled");
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(15));
}

TEST_F(UpdateDownloadTest, ACancelledFetchNeverStarts) {
  serveFeed(shelf_.serve(zip_, "/a.zip"));
  // The callback says yes from the first time it is asked. The feed is served correctly, so the
  // empty request list shows that the question comes before any request.
  EXPECT_EQ(failureOf(UpdateClient::fetchFeed(feedAt("/feed.json"), {{}, {}, [] { return true; }})),
            "cancelled");
  EXPECT_TRUE(shelf_.server().requests().empty());
}

TEST_F(UpdateDownloadTest, AFileFeedIsReadAndItsArchiveCopied) {
  const auto folder = shelf_.scratch() / "published";
  fs::create_directories(folder);
  fs::copy_file(zip_, folder / "orva-host-58.zip");
  // The release carries a file URL in place of an https one, and the feed beside it is a file too.
  // The digest and size still come from the zip, so the copy is held to the same values as a
  // download.
  auto release = shelf_.releaseOf(zip_, net::ResourceUrl::ofFile(folder / "orva-host-58.zip").text);
  std::ofstream(folder / "feed.json") << release.document();

  const auto fetched = UpdateClient::fetchFeed(net::ResourceUrl::ofFile(folder / "feed.json"));
  ASSERT_EQ(failureOf(fetched), "no failure");
  EXPECT_EQ(std::get<UpdateRelease>(fetched), release);
  // Uses the release as fetched, so the file URL has to survive the trip through the feed
  // document.
  const auto archive =
      UpdateClient::download(std::get<UpdateRelease>(fetched), shelf_.workFolder());
  ASSERT_EQ(failureOf(archive), "no failure");
  EXPECT_EQ(ReleaseShelf::readFile(std::get<fs::path>(archive)), ReleaseShelf::readFile(zip_));
  EXPECT_TRUE(shelf_.server().requests().empty());
}

TEST_F(UpdateDownloadTest, AFileFeedOverTheLimitIsTooBigAndAMissingOneFails) {
  const auto feed = shelf_.scratch() / "feed.json";
  // Blanks alone are no JSON document, so "too big" and not "bad feed" shows that the length is
  // judged before the content.
  std::ofstream(feed) << std::string(65'537, ' ');
  EXPECT_EQ(failureOf(UpdateClient::fetchFeed(net::ResourceUrl::ofFile(feed))), "too big");
  const auto missing = UpdateClient::fetchFeed(net::ResourceUrl::ofFile(shelf_.scratch() / "none"));
  ASSERT_TRUE(std::holds_alternative<UpdateClient::Failure>(missing));
  EXPECT_EQ(std::get<UpdateClient::Failure>(missing).kind, UpdateClientFailure::Kind::file);
}

TEST_F(UpdateDownloadTest, NarrowsAnExistingWorkFolderAndReplacesAnOldArchive) {
  fs::create_directories(shelf_.workFolder());
  // Set explicitly, because the mode create_directories gives depends on the umask. The test needs
  // a folder that others can read, to see it narrowed to 0700.
  fs::permissions(shelf_.workFolder(), fs::perms(0755));
  std::ofstream(shelf_.workFolder() / "update.zip") << "an archive of an earlier attempt";
  const auto release = shelf_.serve(zip_, "/a.zip");

  ASSERT_EQ(failureOf(UpdateClient::download(release, shelf_.workFolder())), "no failure");
  EXPECT_EQ(modeOf(shelf_.workFolder()), fs::perms(0700));
  // Comparing the whole content catches leftovers: nothing of the earlier text may remain before
  // or after the new bytes.
  EXPECT_EQ(ReleaseShelf::readFile(shelf_.workFolder() / "update.zip"),
            ReleaseShelf::readFile(zip_));
}

TEST(UpdateClientFolders, PrivateFoldersAreMadeWithTheirParentsAndNarrowed) {
  test::TempDir scratch;
  const auto folder = scratch / "a" / "b" / "c";
  EXPECT_EQ(UpdateClient::makePrivateFolder(folder), std::nullopt);
  // The parents count too: a private folder beneath freshly made parents with a wider mode would
  // not meet this check.
  for (const auto& made : {scratch / "a", scratch / "a" / "b", folder}) {
    EXPECT_EQ(modeOf(made), fs::perms(0700)) << made;
  }
  std::ofstream(scratch / "file") << "x";
  const auto onFile = UpdateClient::makePrivateFolder(scratch / "file");
  ASSERT_TRUE(onFile);
  EXPECT_EQ(onFile->kind, UpdateClientFailure::Kind::file);
  // 0644 is what a new file gets under a umask of 022, so this line depends on the test running
  // with that umask.
  EXPECT_EQ(modeOf(scratch / "file"), fs::perms(0644)) << "a file is not narrowed as a folder";
}

TEST(UpdateClientFolders, WorkFolderAndMarkerLieInTheStateFolder) {
  test::TempDir scratch;
  const auto previous = std::getenv("XDG_STATE_HOME");
  // Copied into a string, since the pointer getenv returns may no longer be valid once setenv has
  // changed the variable. An unset variable stays distinct from an empty one, so the end of the
  // test can restore either state.
  const std::optional<std::string> saved =
      previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("XDG_STATE_HOME", scratch.path().c_str(), 1);
  EXPECT_EQ(UpdateClient::workFolder(), scratch / "com.ondrelo.quillbeamapp.host" / "Update");
  EXPECT_EQ(UpdateClient::startedMarker(), scratch / "com.ondrelo.quillbeamapp.host" / "started");
  if (saved) {
    ::setenv("XDG_STATE_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_STATE_HOME");
  }
}

TEST(UpdateClientDigest, WritesLowerCaseHexOfTheWholeFile) {
  test::TempDir scratch;
  // "abc" is a standard SHA-256 example, so its digest is checked against a literal and not
  // against the program's own hash.
  std::ofstream(scratch / "abc") << "abc";
  EXPECT_EQ(std::get<std::string>(UpdateClient::sha256(scratch / "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Past one read's worth, so the chunks must be joined into the digest of the whole.
  const std::string zeros((1 << 20) + 1, '\0');
  std::ofstream(scratch / "zeros", std::ios::binary) << zeros;
  EXPECT_EQ(std::get<std::string>(UpdateClient::sha256(scratch / "zeros")),
            HexText::of(Sha256::digest(viewOf(zeros))));
  EXPECT_TRUE(
      std::holds_alternative<UpdateClient::Failure>(UpdateClient::sha256(scratch / "none")));
}

}  // namespace
}  // namespace orva
