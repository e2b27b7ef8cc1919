#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "https_test_server.h"
#include "install/update_release.h"
#include "platform/bytes.h"
#include "remote/test_authority.h"
#include "support/temp_dir.h"

namespace orva::test {

// A release server for the update client's tests: an HTTPS server on 127.0.0.1 with a
// certificate authority made for the test (trusted through SSL_CERT_FILE while the shelf lives),
// the signing key the test build pins, and the state folder of a user in a folder of its own.
class ReleaseShelf {
 public:
  ReleaseShelf();
  ~ReleaseShelf();
  ReleaseShelf(const ReleaseShelf&) = delete;
  ReleaseShelf& operator=(const ReleaseShelf&) = delete;

  HttpsTestServer& server() { return server_; }
  const std::filesystem::path& scratch() const { return scratch_.path(); }
  // The update work folder of the test's own user state (XDG_STATE_HOME points into scratch()).
  std::filesystem::path workFolder() const;
  // The test build's private key; none when the build pins no test key.
  const std::optional<Bytes>& testKey() const { return testKey_; }

  // The release of the archive at `zip` as a feed would name it: its size and digest, fetched
  // from `url`, signed by the test key (or `key`).
  UpdateRelease releaseOf(const std::filesystem::path& zip, const std::string& url,
                          std::int64_t build = 58,
                          const std::optional<Bytes>& key = std::nullopt) const;
  // Serves the archive at `zip` at `path` and gives its release.
  UpdateRelease serve(const std::filesystem::path& zip, const std::string& path);

  static std::string readFile(const std::filesystem::path& file);

 private:
  TempDir scratch_;
  TestAuthority authority_{"orva update test authority"};
  TestAuthority::Issued issued_;
  HttpsTestServer server_;
  std::optional<Bytes> testKey_;
  std::optional<std::string> previousCertFile_;
  std::optional<std::string> previousStateHome_;
};

}  // namespace orva::test
