#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "install/bundle_manifest.h"
#include "platform/bytes.h"

namespace orva {

// Writes a bundle's Signature folder: the manifest of what the bundle holds, and a signature of
// it by a private key (or none, for a copy installed from a build).
class BundleSigner {
 public:
  struct Failure {
    std::string description;
  };
  using Description = std::variant<BundleManifest, Failure>;

  // The manifest of the bundle as it lies. Refused when Info.json lacks the identifier, version,
  // build or protocol, or when an entry breaks what a signed copy may hold (its mode, a device or
  // FIFO, a link leading out of the bundle): such a copy would never verify.
  static Description describe(const std::filesystem::path& bundle);

  // Writes `manifest` with no signature; a signature of an earlier manifest is removed.
  static std::optional<Failure> writeUnsigned(const std::filesystem::path& bundle,
                                              const BundleManifest& manifest);
  // Writes `manifest` and its signature by `privateKey`.
  static std::optional<Failure> writeSigned(const std::filesystem::path& bundle,
                                            const BundleManifest& manifest, ByteView privateKey);

  // describe(), then writeUnsigned(): what an install from a build leaves.
  static std::optional<Failure> writeManifest(const std::filesystem::path& bundle);
  // describe(), then writeSigned().
  static std::optional<Failure> sign(const std::filesystem::path& bundle, ByteView privateKey);
};

}  // namespace orva
