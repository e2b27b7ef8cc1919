#include "install/bundle_manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/crypto/sha256.h"
#include "platform/hex_text.h"

namespace orva {
namespace {

using Kind = FileTree::Kind;
using OrderedJson = nlohmann::ordered_json;

std::optional<Kind> manifestKind(std::string_view name) {
  if (name == "file") return Kind::file;
  if (name == "folder") return Kind::folder;
  if (name == "symlink") return Kind::symlink;
  return std::nullopt;
}

const char* manifestKindName(Kind kind) {
  switch (kind) {
    case Kind::file: return "file";
    case Kind::folder: return "folder";
    case Kind::symlink: return "symlink";
    case Kind::special: return "special";
  }
  return "special";
}

// "0644", "4755": four octal digits, the way chmod writes a mode.
std::string modeText(std::uint32_t mode) { return fmt::format("{:04o}", mode); }

std::optional<std::uint32_t> parseModeText(std::string_view text) {
  std::uint32_t mode = 0;
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, mode, 8);
  if (text.size() != 4 || problem != std::errc{} || stop != end) return std::nullopt;
  return mode;
}

// A path in the bundle: relative parts joined by "/", none empty, "." or "..", and outside the
// Signature folder.
bool isBundlePath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  bool first = true;
  for (;;) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (first && part == BundleManifest::kFolder) return false;
    first = false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::optional<std::string> stringAt(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<FileTree::Entry> parseEntry(const nlohmann::json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto path = stringAt(item, "path");
  const auto kindName = stringAt(item, "kind");
  const auto modeName = stringAt(item, "mode");
  if (!path || !kindName || !modeName || !isBundlePath(*path)) return std::nullopt;
  const auto kind = manifestKind(*kindName);
  const auto mode = parseModeText(*modeName);
  if (!kind || !mode) return std::nullopt;
  FileTree::Entry entry{.path = *path, .kind = *kind, .mode = *mode};
  if (*kind == Kind::file) {
    const auto size = item.find("size");
    const auto digest = stringAt(item, "sha256");
    if (size == item.end() || !size->is_number_unsigned() || !digest) return std::nullopt;
    auto bytes = HexText::parse(*digest);
    if (!bytes || bytes->size() != Sha256::kDigestSize) return std::nullopt;
    entry.size = size->get<std::uint64_t>();
    entry.sha256 = std::move(*bytes);
  } else if (*kind == Kind::symlink) {
    auto target = stringAt(item, "target");
    if (!target) return std::nullopt;
    entry.target = std::move(*target);
  }
  return entry;
}

OrderedJson entryJson(const FileTree::Entry& entry) {
  OrderedJson item = {
      {"path", entry.path}, {"kind", manifestKindName(entry.kind)}, {"mode", modeText(entry.mode)}};
  if (entry.kind == Kind::file) {
    item["size"] = entry.size;
    item["sha256"] = HexText::of(entry.sha256);
  } else if (entry.kind == Kind::symlink) {
    item["target"] = entry.target;
  }
  return item;
}

}  // namespace

std::optional<BundleManifest> BundleManifest::of(const BundleInfo& info,
                                                 std::vector<FileTree::Entry> entries) {
  if (!info.bundleID || !info.version || !info.build || !info.protocolVersion) return std::nullopt;
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  return BundleManifest{*info.bundleID, *info.version, *info.build, *info.protocolVersion,
                        std::move(entries)};
}

std::string BundleManifest::text() const {
  OrderedJson listed = OrderedJson::array();
  for (const auto& entry : entries) listed.push_back(entryJson(entry));
  const OrderedJson document = {{"identifier", identifier},
                                {"version", version},
                                {"build", build},
                                {"protocol", protocol},
                                {"entries", std::move(listed)}};
  return document.dump(1) + "\n";
}

std::optional<BundleManifest> BundleManifest::parse(std::string_view text) {
  const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  auto identifier = stringAt(document, "identifier");
  auto version = stringAt(document, "version");
  auto build = stringAt(document, "build");
  auto protocol = stringAt(document, "protocol");
  const auto listed = document.find("entries");
  if (!identifier || !version || !build || !protocol || listed == document.end() ||
      !listed->is_array()) {
    return std::nullopt;
  }
  BundleManifest manifest{
      std::move(*identifier), std::move(*version), std::move(*build), std::move(*protocol), {}};
  for (const auto& item : *listed) {
    auto entry = parseEntry(item);
    // Strictly ascending: the order the manifest is written in, and no path listed twice.
    if (!entry || (!manifest.entries.empty() && !(manifest.entries.back().path < entry->path))) {
      return std::nullopt;
    }
    manifest.entries.push_back(std::move(*entry));
  }
  return manifest;
}

const FileTree::Entry* BundleManifest::find(std::string_view path) const {
  const auto at =
      std::lower_bound(entries.begin(), entries.end(), path,
                       [](const auto& entry, std::string_view p) { return entry.path < p; });
  return at != entries.end() && at->path == path ? &*at : nullptr;
}

}  // namespace orva
