#include "install/bundle_info.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "install/build_number.h"
#include "platform/app_identity.h"
#include "platform/file_tree.h"

namespace orva {
namespace {

// Info.json holds a handful of short texts; anything larger is not one.
constexpr std::size_t kInfoLimit = 1 << 20;

std::optional<std::string> textAt(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

BundleInfo BundleInfo::parse(std::string_view json) {
  const auto object = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return {};
  return {
      .bundleID = textAt(object, "CFBundleIdentifier"),
      .version = textAt(object, "CFBundleShortVersionString"),
      .build = textAt(object, "CFBundleVersion"),
      .protocolVersion = textAt(object, "ORVAProtocolVersion"),
      .updateFeedURL = textAt(object, "ORVAUpdateFeedURL"),
  };
}

std::optional<std::int64_t> BundleInfo::buildNumber() const {
  return build ? BuildNumber::read(*build) : std::nullopt;
}

BundleInfo BundleInfo::of(const std::filesystem::path& bundle) {
  std::error_code error;
  const auto text = FileTree::readFile(bundle, kFileName, kInfoLimit, error);
  return text ? parse(*text) : BundleInfo{};
}

bool BundleInfo::isBundle(const std::filesystem::path& folder) {
  return of(folder).bundleID == kBundleIdentifier;
}

}  // namespace orva
