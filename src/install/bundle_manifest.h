#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/bundle_info.h"
#include "platform/file_tree.h"

namespace orva {

// What a signed copy of the program holds, written to Signature/manifest.json: the identity its
// Info.json gives, and every entry of the bundle outside Signature/ with its kind and mode, a
// file's size and SHA-256, and a link's target. The signature covers the manifest's exact bytes.
struct BundleManifest {
  static constexpr std::string_view kFolder = "Signature";
  static constexpr std::string_view kManifestPath = "Signature/manifest.json";
  static constexpr std::string_view kSignaturePath = "Signature/manifest.sig";

  std::string identifier;
  std::string version;
  std::string build;
  std::string protocol;
  // Sorted by path, each path once. Only files, folders and links.
  std::vector<FileTree::Entry> entries;

  friend bool operator==(const BundleManifest&, const BundleManifest&) = default;

  // The manifest of a bundle whose Info.json says `info` and whose entries are `entries` (as
  // FileTree lists them); none when Info.json lacks one of the four values.
  static std::optional<BundleManifest> of(const BundleInfo& info,
                                          std::vector<FileTree::Entry> entries);

  // The manifest's text: JSON, the same text for the same manifest.
  std::string text() const;
  // The manifest a text writes; none when it is not one: a value missing or of the wrong type, a
  // kind other than file, folder or link, a path that is absolute, climbs with "..", lies in
  // Signature/ or comes out of order or twice.
  static std::optional<BundleManifest> parse(std::string_view text);

  // The entry at `path`, if listed.
  const FileTree::Entry* find(std::string_view path) const;
};

}  // namespace orva
