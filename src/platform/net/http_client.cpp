#include "platform/net/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace orva::net::HttpClient {
namespace {

constexpr long kConnectLimitMs = 3000;
constexpr long kExchangeLimitMs = 4000;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The library's global set-up is not thread-safe: once, before the first exchange.
void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string body;
  std::size_t limit = 0;
  bool overflowed = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* context) {
  auto& sink = *static_cast<Sink*>(context);
  const std::size_t length = size * count;
  if (length > sink.limit - sink.body.size()) {
    sink.overflowed = true;
    return 0;  // anything but `length` stops the transfer
  }
  sink.body.append(data, length);
  return length;
}

Exchange perform(CURL* handle, Sink& sink) {
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectLimitMs);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, kExchangeLimitMs);
  // A router is on the local network: a proxy of the user's would only get in the way.
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  const CURLcode result = curl_easy_perform(handle);
  Exchange exchange;
  if (sink.overflowed) {
    exchange.outcome = Exchange::Outcome::tooLarge;
    return exchange;
  }
  if (result != CURLE_OK) return exchange;
  exchange.outcome = Exchange::Outcome::answered;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &exchange.status);
  exchange.body = std::move(sink.body);
  return exchange;
}

}  // namespace

Exchange get(const Url& url, std::size_t bodyLimit) {
  initialiseOnce();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return {};
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.text.c_str());
  Sink sink{{}, bodyLimit, false};
  return perform(handle.get(), sink);
}

Exchange post(const Url& url, const Headers& headers, const std::string& body,
              std::size_t bodyLimit) {
  initialiseOnce();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return {};
  std::unique_ptr<curl_slist, ListDeleter> list;
  for (const auto& [name, value] : headers) {
    const std::string line = name + ": " + value;
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (longer == nullptr) return {};
    (void)list.release();
    list.reset(longer);
  }
  // The library would otherwise add "Expect: 100-continue" to larger bodies, which some routers
  // never answer.
  curl_slist* longer = curl_slist_append(list.get(), "Expect:");
  if (longer == nullptr) return {};
  (void)list.release();
  list.reset(longer);
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.text.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_POST, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, list.get());
  Sink sink{{}, bodyLimit, false};
  return perform(handle.get(), sink);
}

}  // namespace orva::net::HttpClient
