#include "install/bundle_trust.h"

#include <system_error>

#include "install/bundle_info.h"
#include "install/bundle_layout_rules.h"
#include "install/bundle_manifest.h"
#include "install/manifest_signature.h"
#include "platform/crypto/ed25519.h"
#include "platform/crypto/sha256.h"
#include "platform/file_tree.h"

namespace orva {
namespace {

// A manifest lists a few thousand entries at most; the signature file is a line or two.
constexpr std::size_t kManifestLimit = 16 << 20;
constexpr std::size_t kSignatureLimit = 4096;
constexpr std::size_t kTrustedInfoLimit = 1 << 20;

std::string changed(std::string_view path) { return "file changed: " + std::string(path); }

// The first difference between the bundle's entries and the manifest's, in path order.
std::optional<std::string> listingProblem(const std::vector<FileTree::Entry>& found,
                                          const std::vector<FileTree::Entry>& listed) {
  auto here = found.begin();
  auto wanted = listed.begin();
  while (here != found.end() || wanted != listed.end()) {
    if (wanted == listed.end() || (here != found.end() && here->path < wanted->path)) {
      return "extra file: " + here->path;
    }
    if (here == found.end() || wanted->path < here->path) return "missing file: " + wanted->path;
    if (*here != *wanted) return changed(here->path);
    ++here;
    ++wanted;
  }
  return std::nullopt;
}

std::optional<std::string> contentProblem(const std::filesystem::path& bundle,
                                          const BundleManifest& manifest) {
  auto listing = FileTree::read(bundle, BundleManifest::kFolder);
  if (const auto* failure = std::get_if<FileTree::Failure>(&listing)) {
    if (failure->path.empty()) return "no code";
    return changed(failure->path);
  }
  const auto& found = std::get<std::vector<FileTree::Entry>>(listing);
  if (auto problem = listingProblem(found, manifest.entries)) return problem;
  if (auto broken = BundleLayoutRules::firstBreak(found)) return changed(*broken);
  return std::nullopt;
}

// Info.json must say what the manifest says. The bytes read here are checked against the
// manifest's digest themselves, so what is compared is what was signed.
std::optional<std::string> infoProblem(const std::filesystem::path& bundle,
                                       const BundleManifest& manifest) {
  const auto* listed = manifest.find(BundleInfo::kFileName);
  if (!listed || listed->kind != FileTree::Kind::file) {
    return "missing file: " + std::string(BundleInfo::kFileName);
  }
  std::error_code error;
  const auto text = FileTree::readFile(bundle, BundleInfo::kFileName, kTrustedInfoLimit, error);
  if (!text || Sha256::digest(viewOf(*text)) != listed->sha256) {
    return changed(BundleInfo::kFileName);
  }
  const auto info = BundleInfo::parse(*text);
  if (info.bundleID != manifest.identifier || info.version != manifest.version ||
      info.build != manifest.build || info.protocolVersion != manifest.protocol) {
    return changed(BundleInfo::kFileName);
  }
  return std::nullopt;
}

std::optional<ManifestSignature> signatureOf(const std::filesystem::path& bundle,
                                             std::error_code& error) {
  const auto text =
      FileTree::readFile(bundle, BundleManifest::kSignaturePath, kSignatureLimit, error);
  if (!text) return std::nullopt;
  return ManifestSignature::parse(*text);
}

}  // namespace

BundleTrust::BundleTrust(Keys keys) : revoked_(keys.revoked.begin(), keys.revoked.end()) {
  for (auto& key : keys.pinned) {
    auto id = ManifestSignature::keyIDOf(key);
    pinned_.emplace(std::move(id), std::move(key));
  }
}

std::optional<std::string> BundleTrust::trustProblem(
    const std::filesystem::path& bundle, const UpdateTrust::Requirement& requirement) const {
  std::error_code error;
  const auto manifestText =
      FileTree::readFile(bundle, BundleManifest::kManifestPath, kManifestLimit, error);
  if (!manifestText) return "no code";
  const auto manifest = BundleManifest::parse(*manifestText);
  if (!manifest) return "no code";
  // The cheap checks first: the signature and the identifier, before every file is read.
  if (auto problem = signatureProblem(bundle, *manifestText, requirement)) return problem;
  if (manifest->identifier != requirement.identifier) return "identifier";
  if (auto problem = contentProblem(bundle, *manifest)) return problem;
  return infoProblem(bundle, *manifest);
}

std::optional<std::string> BundleTrust::signatureProblem(
    const std::filesystem::path& bundle, const std::string& manifestText,
    const UpdateTrust::Requirement& requirement) const {
  std::error_code error;
  const auto signature = signatureOf(bundle, error);
  if (!signature) {
    // Unsigned is a level of its own (a copy built here); a signature that is there but cannot
    // be read is wrong at every level.
    const bool isUnsigned = error == std::errc::no_such_file_or_directory;
    if (isUnsigned && !requirement.pinnedKey) return std::nullopt;
    return "bad signature";
  }
  const auto key = pinned_.find(signature->keyID);
  if (key == pinned_.end()) {
    if (!requirement.pinnedKey) return std::nullopt;
    return "unknown key " + signature->keyID;
  }
  // A key this build knows is checked at every level: its name on a copy vouches for nothing
  // unless the signature holds.
  if (!Ed25519::verify(key->second, viewOf(manifestText), signature->signature)) {
    return "bad signature";
  }
  return std::nullopt;
}

std::optional<std::string> BundleTrust::revocationProblem(
    const std::filesystem::path& bundle, const UpdateTrust::Requirement& /*requirement*/) const {
  std::error_code error;
  const auto signature = signatureOf(bundle, error);
  if (!signature || !revoked_.contains(signature->keyID)) return std::nullopt;
  return "key " + signature->keyID + " revoked";
}

}  // namespace orva
