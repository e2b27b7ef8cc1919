#include "bundle_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "install/bundle_signer.h"
#include "platform/file_tree.h"

namespace orva::test {

namespace fs = std::filesystem;

BundleFixture::BundleFixture() : bundle_(scratch_ / "orva-host") {
  fs::create_directories(bundle_ / "resources" / "icons");
  fs::create_directories(outside());
  for (const auto& folder : {bundle_, bundle_ / "resources", bundle_ / "resources" / "icons"}) {
    fs::permissions(folder, fs::perms(0755));
  }
  writeInfo("com.ondrelo.quillbeamapp.host", "57");
  write("orva-host",
        "\x7f"
        "ELF the program");
  fs::permissions(bundle_ / "orva-host", fs::perms(0755));
  write("resources/strings.txt", "안녕하세요\n");
  write("resources/icons/tray.svg", "<svg/>");
  fs::create_symlink("strings.txt", bundle_ / "resources" / "current.txt");
}

void BundleFixture::write(const std::string& relative, const std::string& contents) const {
  std::ofstream(bundle_ / relative, std::ios::binary | std::ios::trunc) << contents;
  fs::permissions(bundle_ / relative, fs::perms(0644));
}

void BundleFixture::writeInfo(const std::string& identifier, const std::string& build) const {
  write("Info.json", "{\"CFBundleIdentifier\": \"" + identifier +
                         "\", \"CFBundleShortVersionString\": \"1.4\", \"CFBundleVersion\": \"" +
                         build + "\", \"ORVAProtocolVersion\": \"10\"}\n");
}

void BundleFixture::sign(const Ed25519::KeyPair& key) const {
  const auto failure = BundleSigner::sign(bundle_, key.privateKey);
  ASSERT_FALSE(failure) << failure->description;
}

void BundleFixture::signAsIs(const Ed25519::KeyPair& key,
                             const std::function<void(BundleManifest&)>& edit) const {
  auto listing = FileTree::read(bundle_, BundleManifest::kFolder);
  ASSERT_TRUE(std::holds_alternative<std::vector<FileTree::Entry>>(listing));
  auto manifest = BundleManifest::of(BundleInfo::of(bundle_),
                                     std::get<std::vector<FileTree::Entry>>(std::move(listing)));
  ASSERT_TRUE(manifest);
  if (edit) edit(*manifest);
  const auto failure = BundleSigner::writeSigned(bundle_, *manifest, key.privateKey);
  ASSERT_FALSE(failure) << failure->description;
}

}  // namespace orva::test
