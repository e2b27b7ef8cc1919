#include "remote/rendezvous_policy.h"

#include <algorithm>

#include "platform/check.h"
#include "platform/log/logger.h"
#include "platform/settings/settings.h"
#include "remote/base64_url.h"
#include "remote/rendezvous_box.h"
#include "values/local_source.h"

namespace orva::RendezvousPolicy {
namespace {

constexpr Logger kLog(LogCategory::punch);

bool isHTTP(const net::Url& url) { return url.scheme == "http" || url.scheme == "https"; }

// An IPv6 host comes in brackets.
std::string_view unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

bool isLoopback(std::string_view host) {
  const auto bytes = LocalSource::bytes(unbracketed(host));
  if (!bytes) return false;
  if (bytes->size() == 4) return (*bytes)[0] == 127;
  return std::all_of(bytes->begin(), bytes->end() - 1, [](std::uint8_t b) { return b == 0; }) &&
         bytes->back() == 1;
}

// The URL text cut into what comes before the path, the path, and the query or fragment.
struct URLParts {
  std::string_view authority;  // "host:port", after the scheme's "://"
  std::string_view path;
  std::string_view rest;
};

URLParts partsOf(std::string_view text) {
  const auto schemeEnd = text.find("://");
  check(schemeEnd != std::string_view::npos, "a parsed URL without \"://\"");
  const std::string_view afterScheme = text.substr(schemeEnd + 3);
  const std::size_t pathStart = std::min(afterScheme.find_first_of("/?#"), afterScheme.size());
  const std::string_view fromPath = afterScheme.substr(pathStart);
  const std::size_t restStart = std::min(fromPath.find_first_of("?#"), fromPath.size());
  return {afterScheme.substr(0, pathStart), fromPath.substr(0, restStart),
          fromPath.substr(restStart)};
}

}  // namespace

net::Url baseURL(const Settings& settings) {
  auto fallback = net::Url::parse(kDefaultBaseURL);
  check(fallback.has_value(), "the default rendezvous URL does not parse");
  const auto value = settings.string(kBaseURLKey);
  if (!value) return *fallback;
  auto url = net::Url::parse(*value);
  if (url && isHTTP(*url)) return *url;
  // The value itself stays out of the log: whatever it is, it was meant to be a server address
  // and may carry credentials.
  kLog.error("rendezvous server setting is no http or https url with a host: default used");
  return *fallback;
}

std::string hostURL(std::string_view roomID, const net::Url& base) {
  const URLParts parts = partsOf(base.text);
  std::string_view path = parts.path;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const bool plain = base.scheme == "http" && isLoopback(base.host);
  std::string url = plain ? "ws://" : "wss://";
  url += parts.authority;
  url += path;
  url += "/v1/r/";
  url += roomID;
  url += "/host";
  url += parts.rest;
  return url;
}

std::vector<std::pair<std::string, std::string>> hostHeaders(const RendezvousKeys& keys) {
  return {{"Authorization", "ORVA-Host " + keys.hostToken},
          {"X-ORVA-Guest", keys.guestHash},
          {"X-ORVA-Version", "1"}};
}

bool validBox(std::string_view box) {
  return !box.empty() && box.size() <= RendezvousBox::kMostTextBytes &&
         Base64URL::decode(box).has_value();
}

Duration reconnectDelay(int failures, std::optional<int> status) {
  if (status == kTooManyRequests) return kTooManyRequestsWait;
  if (status == kForbidden) return kForbiddenWait;
  const int index = std::clamp(failures, 1, static_cast<int>(kDelays.size())) - 1;
  return kDelays[static_cast<std::size_t>(index)];
}

}  // namespace orva::RendezvousPolicy
