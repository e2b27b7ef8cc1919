#include "install/bundle_signer.h"

#include <fmt/format.h>

#include <algorithm>

#include "install/bundle_layout_rules.h"
#include "install/manifest_signature.h"
#include "platform/file_io.h"
#include "platform/file_tree.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using Failure = BundleSigner::Failure;

constexpr auto kReadableByAll =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
constexpr auto kFolderMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;

std::string_view kindText(FileTree::Kind kind) {
  switch (kind) {
    case FileTree::Kind::file: return "a file";
    case FileTree::Kind::folder: return "a folder";
    case FileTree::Kind::symlink: return "a link";
    case FileTree::Kind::special: return "a device, FIFO or socket";
  }
  return "an entry";
}

// The Signature folder, readable by every user who may run the copy: in /opt the checker runs as
// someone other than the signer.
std::optional<Failure> makeSignatureFolder(const fs::path& bundle) {
  const auto folder = bundle / BundleManifest::kFolder;
  std::error_code error;
  const auto status = fs::symlink_status(folder, error);
  if (status.type() == fs::file_type::not_found) {
    fs::create_directory(folder, error);
  } else if (status.type() != fs::file_type::directory) {
    return Failure{fmt::format("{} is not a folder", folder.string())};
  }
  if (!error) fs::permissions(folder, kFolderMode, error);
  if (error) return Failure{fmt::format("cannot make {}: {}", folder.string(), error.message())};
  return std::nullopt;
}

std::optional<Failure> writePublicFile(const fs::path& file, std::string_view contents) {
  auto error = writeFileAtomically(file, contents);
  if (!error) fs::permissions(file, kReadableByAll, error);
  if (error) return Failure{fmt::format("cannot write {}: {}", file.string(), error.message())};
  return std::nullopt;
}

// An old signature must go before the manifest changes: a crash in between then leaves an
// unsigned copy, never a signature of other bytes.
std::optional<Failure> removeSignature(const fs::path& bundle) {
  std::error_code error;
  fs::remove(bundle / BundleManifest::kSignaturePath, error);
  if (error) return Failure{fmt::format("cannot remove the old signature: {}", error.message())};
  return std::nullopt;
}

}  // namespace

BundleSigner::Description BundleSigner::describe(const fs::path& bundle) {
  auto listing = FileTree::read(bundle, BundleManifest::kFolder);
  if (const auto* failure = std::get_if<FileTree::Failure>(&listing)) {
    return Failure{fmt::format("cannot read {}: {}", (bundle / failure->path).string(),
                               failure->error.message())};
  }
  auto& entries = std::get<std::vector<FileTree::Entry>>(listing);
  if (const auto broken = BundleLayoutRules::firstBreak(entries)) {
    const auto* entry = &*std::find_if(entries.begin(), entries.end(),
                                       [&](const auto& e) { return e.path == *broken; });
    return Failure{fmt::format("{} ({}, mode {:04o}{}) may not be in a signed copy", *broken,
                               kindText(entry->kind), entry->mode,
                               entry->target.empty() ? "" : ", to " + entry->target)};
  }
  auto manifest = BundleManifest::of(BundleInfo::of(bundle), std::move(entries));
  if (!manifest) {
    return Failure{
        fmt::format("{} must name the identifier, version, build and protocol (CFBundleIdentifier, "
                    "CFBundleShortVersionString, CFBundleVersion, ORVAProtocolVersion)",
                    (bundle / BundleInfo::kFileName).string())};
  }
  return std::move(*manifest);
}

std::optional<BundleSigner::Failure> BundleSigner::writeUnsigned(const fs::path& bundle,
                                                                 const BundleManifest& manifest) {
  if (auto failure = makeSignatureFolder(bundle)) return failure;
  if (auto failure = removeSignature(bundle)) return failure;
  return writePublicFile(bundle / BundleManifest::kManifestPath, manifest.text());
}

std::optional<BundleSigner::Failure> BundleSigner::writeSigned(const fs::path& bundle,
                                                               const BundleManifest& manifest,
                                                               ByteView privateKey) {
  const auto text = manifest.text();
  const auto signature = ManifestSignature::make(privateKey, text);
  if (!signature) return Failure{"the signing key is not an Ed25519 private key"};
  if (auto failure = writeUnsigned(bundle, manifest)) return failure;
  return writePublicFile(bundle / BundleManifest::kSignaturePath, signature->text());
}

std::optional<BundleSigner::Failure> BundleSigner::writeManifest(const fs::path& bundle) {
  auto described = describe(bundle);
  if (auto* failure = std::get_if<Failure>(&described)) return *failure;
  return writeUnsigned(bundle, std::get<BundleManifest>(described));
}

std::optional<BundleSigner::Failure> BundleSigner::sign(const fs::path& bundle,
                                                        ByteView privateKey) {
  auto described = describe(bundle);
  if (auto* failure = std::get_if<Failure>(&described)) return *failure;
  return writeSigned(bundle, std::get<BundleManifest>(described), privateKey);
}

}  // namespace orva
