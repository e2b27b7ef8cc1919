#include "install/update_release.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/app_identity.h"
#include "platform/hex_text.h"
#include "protocol/unicode_text.h"

namespace orva {
namespace {

using Json = nlohmann::json;

// The raw values of a feed document, each of the JSON type the document must give it.
struct FeedRaw {
  std::int64_t schema = 0;
  std::string version;
  std::int64_t build = 0;
  std::int64_t protocol = 0;
  std::optional<std::string> minimumSystem;
  std::string url;
  std::int64_t size = 0;
  std::string sha256;
  std::optional<ManifestSignature> signature;
};

// Whole numbers only: 1.0 is a number of another kind, and one past the signed 64-bit range
// cannot be held.
std::optional<std::int64_t> feedInteger(const Json& document, const char* key) {
  const auto found = document.find(key);
  if (found == document.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return found->get<std::int64_t>();
}

std::optional<std::string> feedText(const Json& document, const char* key) {
  const auto found = document.find(key);
  if (found == document.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Absent or null: not given. Anything else must be of the key's type.
bool feedKeyAbsent(const Json& document, const char* key) {
  const auto found = document.find(key);
  return found == document.end() || found->is_null();
}

std::optional<FeedRaw> feedRawOf(std::string_view text) {
  const auto document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  FeedRaw raw;
  auto schema = feedInteger(document, "schema");
  auto version = feedText(document, "version");
  auto build = feedInteger(document, "build");
  auto protocol = feedInteger(document, "protocol");
  auto url = feedText(document, "url");
  auto size = feedInteger(document, "size");
  auto sha256 = feedText(document, "sha256");
  if (!schema || !version || !build || !protocol || !url || !size || !sha256) return std::nullopt;
  if (!feedKeyAbsent(document, "minimumSystem")) {
    raw.minimumSystem = feedText(document, "minimumSystem");
    if (!raw.minimumSystem) return std::nullopt;
  }
  if (!feedKeyAbsent(document, "signature")) {
    const auto& value = document.at("signature");
    if (!value.is_object()) return std::nullopt;
    raw.signature = ManifestSignature::parse(value.dump());
    if (!raw.signature) return std::nullopt;
  }
  raw.schema = *schema;
  raw.version = std::move(*version);
  raw.build = *build;
  raw.protocol = *protocol;
  raw.url = std::move(*url);
  raw.size = *size;
  raw.sha256 = std::move(*sha256);
  return raw;
}

bool isLowerHexDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool versionLengthAllowed(std::string_view version) {
  const auto characters = UnicodeText::characters(version).size();
  return characters >= 1 && characters <= UpdateRelease::kLongestVersion;
}

// A decimal integer with an optional sign; none when it is negative or out of range.
std::optional<std::int64_t> systemComponent(std::string_view component) {
  bool negative = false;
  if (!component.empty() && (component.front() == '+' || component.front() == '-')) {
    negative = component.front() == '-';
    component.remove_prefix(1);
  }
  if (component.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] =
      std::from_chars(component.data(), component.data() + component.size(), value);
  if (error != std::errc() || end != component.data() + component.size()) return std::nullopt;
  if (negative && value != 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<UpdateRelease> UpdateRelease::parse(std::string_view document,
                                                  const net::ResourceUrl& feed) {
  if (document.size() > kFeedLimit) return std::nullopt;
  auto raw = feedRawOf(document);
  if (!raw || raw->schema != 1) return std::nullopt;
  if (!versionLengthAllowed(raw->version)) return std::nullopt;
  if (raw->build < 1) return std::nullopt;
  if (raw->protocol < 1 || raw->protocol > 65'535) return std::nullopt;
  if (raw->size < kSmallestArchive || raw->size > kLargestArchive) return std::nullopt;
  if (!isLowerHexDigest(raw->sha256)) return std::nullopt;
  const auto minimum = systemVersion(raw->minimumSystem.value_or("0"));
  if (!minimum) return std::nullopt;
  auto download = feed.resolve(raw->url);
  if (!download) return std::nullopt;
  if (!allowedScheme(feed)) return std::nullopt;
  // An archive comes only from the feed's own server, or from this machine for a "file" feed.
  if (download->scheme != feed.scheme || download->host != feed.host) return std::nullopt;
  return UpdateRelease{std::move(raw->version),
                       raw->build,
                       static_cast<std::uint16_t>(raw->protocol),
                       *minimum,
                       std::move(*download),
                       raw->size,
                       std::move(raw->sha256),
                       std::move(raw->signature)};
}

bool UpdateRelease::allowedScheme(const net::ResourceUrl& url) {
  return url.scheme == "https" || url.scheme == "file";
}

std::optional<UpdateRelease::SystemVersion> UpdateRelease::systemVersion(std::string_view text) {
  std::vector<std::string_view> components;
  for (;;) {
    const auto dot = text.find('.');
    components.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (components.size() > 3) return std::nullopt;
  SystemVersion version{};
  for (std::size_t i = 0; i < components.size(); ++i) {
    const auto component = systemComponent(components[i]);
    if (!component) return std::nullopt;
    version[i] = *component;
  }
  return version;
}

bool UpdateRelease::matches(const std::optional<std::string>& bundleID,
                            const std::optional<std::string>& buildText,
                            const std::optional<std::string>& protocolText) const {
  return bundleID && buildText && protocolText && *bundleID == kBundleIdentifier &&
         *buildText == std::to_string(build) && *protocolText == std::to_string(protocolVersion);
}

std::string UpdateRelease::systemText(const SystemVersion& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
         std::to_string(version[2]);
}

std::string UpdateRelease::title() const { return version + " (" + std::to_string(build) + ")"; }

std::string UpdateRelease::document() const {
  nlohmann::ordered_json feed = {
      {"schema", 1},
      {"version", version},
      {"build", build},
      {"protocol", protocolVersion},
      {"minimumSystem", systemText(minimumSystem)},
      {"url", download.text},
      {"size", size},
      {"sha256", sha256},
  };
  if (signature) {
    feed["signature"] = {{"key", signature->keyID},
                         {"signature", HexText::of(signature->signature)}};
  }
  return feed.dump(2) + "\n";
}

}  // namespace orva
