#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "install/bundle_manifest.h"
#include "platform/crypto/ed25519.h"
#include "support/temp_dir.h"

namespace orva::test {

// A small bundle of the program in a folder of its own: Info.json (version 1.4, build 57),
// an executable, resources with a nested folder, and a link to one of the resources.
class BundleFixture {
 public:
  BundleFixture();

  const std::filesystem::path& bundle() const { return bundle_; }
  // A folder beside the bundle, for what must lie outside it.
  std::filesystem::path outside() const { return scratch_ / "outside"; }

  // Writes (or replaces) a file of the bundle with mode 0644.
  void write(const std::string& relative, const std::string& contents) const;
  // Info.json with these values.
  void writeInfo(const std::string& identifier, const std::string& build) const;

  // Signs the bundle the way the signing program does; fails the test when it refuses.
  void sign(const Ed25519::KeyPair& key) const;
  // Writes the manifest of the bundle as it lies, changed by `edit`, signed by `key` without any
  // of the signer's own refusals: a copy that someone signed although it breaks a rule.
  void signAsIs(const Ed25519::KeyPair& key,
                const std::function<void(BundleManifest&)>& edit = {}) const;

 private:
  TempDir scratch_;
  std::filesystem::path bundle_;
};

}  // namespace orva::test
