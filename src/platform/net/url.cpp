#include "platform/net/url.h"

#include <curl/curl.h>

#include <memory>

namespace orva::net {
namespace {

struct HandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using Handle = std::unique_ptr<CURLU, HandleDeleter>;

constexpr unsigned kAnyScheme = CURLU_NON_SUPPORT_SCHEME;

std::optional<std::string> partOf(CURLU* handle, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

std::optional<Url> urlOf(CURLU* handle) {
  auto text = partOf(handle, CURLUPART_URL);
  auto scheme = partOf(handle, CURLUPART_SCHEME);
  auto host = partOf(handle, CURLUPART_HOST);
  if (!text || !scheme || !host || host->empty()) return std::nullopt;
  return Url{std::move(*text), std::move(*scheme), std::move(*host)};
}

// The parser takes C strings: a text with a NUL inside is no URL.
bool hasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  if (hasNul(text)) return std::nullopt;
  Handle handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string owned(text);
  if (curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), kAnyScheme) != CURLUE_OK) {
    return std::nullopt;
  }
  return urlOf(handle.get());
}

std::optional<Url> Url::resolve(std::string_view reference) const {
  if (hasNul(reference)) return std::nullopt;
  Handle handle(curl_url());
  if (!handle) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), kAnyScheme) != CURLUE_OK) {
    return std::nullopt;
  }
  // Setting a URL on a handle that holds one resolves it as a reference against the old one.
  const std::string owned(reference);
  if (curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), kAnyScheme) != CURLUE_OK) {
    return std::nullopt;
  }
  return urlOf(handle.get());
}

}  // namespace orva::net
