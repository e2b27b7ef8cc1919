// orva-sign: makes signing keys and signs bundles of orva-host.
//   orva-sign keygen <key file>        a new key pair: <key file> and <key file>.pub
//   orva-sign sign <bundle> <key file> the bundle's manifest, signed
//   orva-sign manifest <bundle>        the bundle's manifest, unsigned (what an install leaves)
//   orva-sign release <bundle> <key file> <base URL>
//                                      the bundle signed, packed into <name>-<build>.zip, and
//                                      feed.json naming it at <base URL>, signed too; both are
//                                      written to the current folder
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "install/bundle_info.h"
#include "install/bundle_signer.h"
#include "install/manifest_signature.h"
#include "install/release_signature.h"
#include "install/signing_key_file.h"
#include "install/update_release.h"
#include "platform/archive/zip_writer.h"
#include "platform/crypto/file_digest.h"
#include "platform/file_io.h"
#include "platform/net/resource_url.h"

namespace {

using namespace orva;

int usage() {
  fmt::print(stderr,
             "usage: orva-sign keygen <key file>\n"
             "       orva-sign sign <bundle> <key file>\n"
             "       orva-sign manifest <bundle>\n"
             "       orva-sign release <bundle> <key file> <base URL>\n");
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

std::optional<std::int64_t> protocolNumber(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// The folder the archive and the feed are published in, always with its closing slash, so the
// archive's name is resolved inside it.
std::optional<net::ResourceUrl> publishingFolder(std::string_view text) {
  std::string folder(text);
  if (folder.empty() || folder.back() != '/') folder += '/';
  auto url = net::ResourceUrl::parse(folder);
  if (!url || !UpdateRelease::allowedScheme(*url)) return std::nullopt;
  return url;
}

// The release the bundle's Info.json names, its archive at `archive` published in `folder`.
std::optional<UpdateRelease> releaseOf(const BundleInfo& info, const std::filesystem::path& archive,
                                       const net::ResourceUrl& folder) {
  const auto build = info.buildNumber();
  const auto protocol = protocolNumber(info.protocolVersion);
  auto download = folder.resolve(archive.filename().string());
  std::error_code error;
  const auto size = std::filesystem::file_size(archive, error);
  auto digest = sha256OfFile(archive, error);
  if (!info.version || !build || !protocol || *protocol < 1 || *protocol > 65'535 || !download ||
      error || !digest) {
    return std::nullopt;
  }
  UpdateRelease release;
  release.version = *info.version;
  release.build = *build;
  release.protocolVersion = static_cast<std::uint16_t>(*protocol);
  release.download = std::move(*download);
  release.size = static_cast<std::int64_t>(size);
  release.sha256 = std::move(*digest);
  return release;
}

int release(const std::filesystem::path& bundle, const std::filesystem::path& keyFile,
            std::string_view baseURL) {
  const auto key = SigningKeyFile::read(keyFile);
  if (!key) return failed(fmt::format("{} holds no signing key", keyFile.string()));
  const auto folder = publishingFolder(baseURL);
  if (!folder) return failed(fmt::format("{} is no https or file URL", baseURL));
  if (const auto failure = BundleSigner::sign(bundle, *key)) return failed(failure->description);
  const auto info = BundleInfo::of(bundle);
  const auto build = info.buildNumber();
  if (!build) return failed(fmt::format("{}: Info.json names no build", bundle.string()));
  auto folderPath = std::filesystem::absolute(bundle).lexically_normal();
  if (folderPath.filename().empty()) folderPath = folderPath.parent_path();
  const std::filesystem::path archive =
      folderPath.filename().string() + "-" + std::to_string(*build) + ".zip";
  if (const auto problem = ZipWriter::writeFolder(folderPath, archive)) return failed(*problem);
  auto made = releaseOf(info, archive, *folder);
  if (!made) return failed(fmt::format("{}: Info.json names no release", bundle.string()));
  // After the download the program compares the copy's own texts with the feed's numbers written
  // in decimal: a build written "+58" or "058" reads as 58 here but would never match there.
  if (!made->matches(info.bundleID, info.build, info.protocolVersion)) {
    return failed(
        fmt::format("{}: a downloaded copy would not match the feed: Info.json must name "
                    "this program and write build and protocol as plain decimal numbers "
                    "(it names \"{}\", build \"{}\", protocol \"{}\")",
                    bundle.string(), info.bundleID.value_or(""), info.build.value_or(""),
                    info.protocolVersion.value_or("")));
  }
  made->signature = ReleaseSignature::make(*key, *made);
  // The feed must read back as this very release, or the program would refuse it.
  const auto feedURL = folder->resolve("feed.json");
  const auto document = made->document();
  if (!feedURL || UpdateRelease::parse(document, *feedURL) != made) {
    return failed(
        fmt::format("{}: {} bytes, the feed would be refused", archive.string(), made->size));
  }
  if (const auto error = writeFileAtomically(std::filesystem::absolute("feed.json"), document)) {
    return failed(fmt::format("feed.json: {}", error.message()));
  }
  fmt::print("release {}: {} and feed.json for {}\n", made->title(), archive.string(),
             feedURL->text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.size() == 2 && arguments[0] == "keygen") return keygen(arguments[1]);
  if (arguments.size() == 3 && arguments[0] == "sign") return sign(arguments[1], arguments[2]);
  if (arguments.size() == 2 && arguments[0] == "manifest") return manifest(arguments[1]);
  if (arguments.size() == 4 && arguments[0] == "release") {
    return release(arguments[1], arguments[2], arguments[3]);
  }
  return usage();
}
