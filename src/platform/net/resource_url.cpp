#include "platform/net/resource_url.h"

#include <curl/curl.h>

#include <memory>

namespace orva::net {
namespace {

struct ResourceUrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using ResourceUrlHandle = std::unique_ptr<CURLU, ResourceUrlHandleDeleter>;

std::optional<std::string> resourceUrlPart(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || text == nullptr) {
    return std::nullopt;
  }
  std::string copy(text);
  curl_free(text);
  return copy;
}

std::optional<ResourceUrl> resourceUrlOf(CURLU* handle) {
  auto text = resourceUrlPart(handle, CURLUPART_URL);
  auto scheme = resourceUrlPart(handle, CURLUPART_SCHEME);
  if (!text || !scheme) return std::nullopt;
  auto host = resourceUrlPart(handle, CURLUPART_HOST);
  if (host && host->empty()) host.reset();
  return ResourceUrl{std::move(*text), std::move(*scheme), std::move(host)};
}

// The parser takes C strings: a text with a NUL inside is no URL.
bool resourceUrlHasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Sets `text` on the handle: on an empty one it must be absolute; on one that holds a URL it is
// resolved against that URL.
bool setResourceUrl(CURLU* handle, std::string_view text) {
  if (resourceUrlHasNul(text)) return false;
  const std::string owned(text);
  return curl_url_set(handle, CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

}  // namespace

std::optional<ResourceUrl> ResourceUrl::parse(std::string_view text) {
  ResourceUrlHandle handle(curl_url());
  if (!handle || !setResourceUrl(handle.get(), text)) return std::nullopt;
  return resourceUrlOf(handle.get());
}

ResourceUrl ResourceUrl::ofFile(const std::filesystem::path& file) {
  ResourceUrlHandle handle(curl_url());
  const auto absolute = std::filesystem::absolute(file).lexically_normal().string();
  if (handle && curl_url_set(handle.get(), CURLUPART_SCHEME, "file", 0) == CURLUE_OK &&
      curl_url_set(handle.get(), CURLUPART_PATH, absolute.c_str(), CURLU_URLENCODE) == CURLUE_OK) {
    if (auto url = resourceUrlOf(handle.get())) return *url;
  }
  return ResourceUrl{"file://" + absolute, "file", std::nullopt};
}

std::optional<ResourceUrl> ResourceUrl::resolve(std::string_view reference) const {
  ResourceUrlHandle handle(curl_url());
  if (!handle || !setResourceUrl(handle.get(), text) || !setResourceUrl(handle.get(), reference)) {
    return std::nullopt;
  }
  return resourceUrlOf(handle.get());
}

std::optional<std::filesystem::path> ResourceUrl::filePath() const {
  if (!isFile() || (host && *host != "localhost")) return std::nullopt;
  ResourceUrlHandle handle(curl_url());
  if (!handle || !setResourceUrl(handle.get(), text)) return std::nullopt;
  auto path = resourceUrlPart(handle.get(), CURLUPART_PATH, CURLU_URLDECODE);
  if (!path || path->empty() || resourceUrlHasNul(*path)) return std::nullopt;
  return std::filesystem::path(*path);
}

}  // namespace orva::net
