#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/url.h"

namespace orva::net {

// Plain HTTP exchanges with a device on the local network (a router). Blocking: callers run it
// off the main queue. Never through a proxy, never following a redirect, http and https only;
// the connection must stand within 3 s and the whole exchange end within 4 s.
namespace HttpClient {

struct Exchange {
  enum class Outcome {
    answered,     // an HTTP answer arrived whole; status and body are set
    unreachable,  // no connection, a time-out or any other transport failure
    tooLarge,     // the body grew past the limit the caller set
  };
  Outcome outcome = Outcome::unreachable;
  long status = 0;
  std::string body;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

Exchange get(const Url& url, std::size_t bodyLimit);
Exchange post(const Url& url, const Headers& headers, const std::string& body,
              std::size_t bodyLimit);

}  // namespace HttpClient
}  // namespace orva::net
