// orva-sign: makes signing keys and signs bundles of orva-host.
//   orva-sign keygen <key file>        a new key pair: <key file> and <key file>.pub
//   orva-sign sign <bundle> <key file> the bundle's manifest, signed
//   orva-sign manifest <bundle>        the bundle's manifest, unsigned (what an install leaves)
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "install/bundle_signer.h"
#include "install/manifest_signature.h"
#include "install/signing_key_file.h"

namespace {

using namespace orva;

int usage() {
  fmt::print(stderr,
             "usage: orva-sign keygen <key file>\n"
             "       orva-sign sign <bundle> <key file>\n"
             "       orva-sign manifest <bundle>\n");
  return 2;
}

int failed(std::string_view description) {
  fmt::print(stderr, "orva-sign: {}\n", description);
  return 1;
}

int keygen(const std::filesystem::path& file) {
  auto made = SigningKeyFile::create(file);
  if (const auto* failure = std::get_if<SigningKeyFile::Failure>(&made)) {
    return failed(failure->description);
  }
  fmt::print("key {}: {} and {}\n", ManifestSignature::keyIDOf(std::get<Bytes>(made)),
             file.string(), SigningKeyFile::publicFileOf(file).string());
  return 0;
}

int sign(const std::filesystem::path& bundle, const std::filesystem::path& keyFile) {
  const auto key = SigningKeyFile::read(keyFile);
  if (!key) return failed(fmt::format("{} holds no signing key", keyFile.string()));
  if (const auto failure = BundleSigner::sign(bundle, *key)) return failed(failure->description);
  return 0;
}

int manifest(const std::filesystem::path& bundle) {
  if (const auto failure = BundleSigner::writeManifest(bundle)) {
    return failed(failure->description);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.size() == 2 && arguments[0] == "keygen") return keygen(arguments[1]);
  if (arguments.size() == 3 && arguments[0] == "sign") return sign(arguments[1], arguments[2]);
  if (arguments.size() == 2 && arguments[0] == "manifest") return manifest(arguments[1]);
  return usage();
}
