#include "release_shelf.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "install/release_signature.h"
#include "install/signing_key_file.h"
#include "platform/crypto/file_digest.h"
#include "support/test_signing_key.h"

namespace orva::test {
namespace {

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void restoreEnvironment(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

std::optional<Bytes> readTestKey() {
  const auto file = testSigningKeyFile();
  return file ? SigningKeyFile::read(*file) : std::nullopt;
}

}  // namespace

ReleaseShelf::ReleaseShelf()
    : issued_(authority_.issue("127.0.0.1")),
      server_(issued_.certificatePem, issued_.keyPem),
      testKey_(readTestKey()),
      previousCertFile_(environmentValue("SSL_CERT_FILE")),
      previousStateHome_(environmentValue("XDG_STATE_HOME")) {
  const auto authorityFile = scratch() / "authority.pem";
  std::ofstream(authorityFile) << authority_.certificatePem();
  ::setenv("SSL_CERT_FILE", authorityFile.c_str(), 1);
  ::setenv("XDG_STATE_HOME", (scratch() / "state").c_str(), 1);
}

ReleaseShelf::~ReleaseShelf() {
  restoreEnvironment("SSL_CERT_FILE", previousCertFile_);
  restoreEnvironment("XDG_STATE_HOME", previousStateHome_);
}

std::filesystem::path ReleaseShelf::workFolder() const {
  return scratch() / "state" / "com.ondrelo.quillbeamapp.host" / "Update";
}

UpdateRelease ReleaseShelf::releaseOf(const std::filesystem::path& zip, const std::string& url,
                                      std::int64_t build, const std::optional<Bytes>& key) const {
  UpdateRelease release;
  release.version = "1.4";
  release.build = build;
  release.protocolVersion = 10;
  release.download = net::ResourceUrl::parse(url).value();
  release.size = static_cast<std::int64_t>(std::filesystem::file_size(zip));
  std::error_code error;
  release.sha256 = sha256OfFile(zip, error).value_or("");
  const auto& signer = key ? key : testKey_;
  if (signer) release.signature = ReleaseSignature::make(*signer, release);
  return release;
}

UpdateRelease ReleaseShelf::serve(const std::filesystem::path& zip, const std::string& path) {
  server_.route(path, HttpsTestServer::Route::of(200, readFile(zip)));
  return releaseOf(zip, server_.url(path));
}

std::string ReleaseShelf::readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

}  // namespace orva::test
