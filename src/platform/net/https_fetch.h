#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/net/resource_url.h"

namespace orva::net {

// Fetches a document from a server over HTTPS, for the release feed and its archive. Blocking:
// callers run it off the main queue. Only "https", never through a redirect, with no cookies and
// nothing cached. Servers are trusted through the system's certificate authorities, and through
// those named by SSL_CERT_FILE and SSL_CERT_DIR, which the library would otherwise ignore.
namespace HttpsFetch {

struct Limits {
  // No data at all for this long fails the transfer (connecting included).
  std::chrono::seconds stall{30};
  // The whole transfer must end within this.
  std::chrono::seconds total{600};
  // Asked while the transfer runs; true stops it.
  std::function<bool()> cancelled{};
};

struct Outcome {
  enum class Kind {
    ok,         // status 200 and the whole body
    status,     // answered with another status (`status`), a redirect included; no body is kept
    tooLarge,   // the body grew past the limit; the transfer stopped there
    cancelled,  // `cancelled` said so
    transport,  // no connection, a time-out, a TLS failure: `words` says which
    file,       // the destination could not be written: `words` says why
  };
  Kind kind = Kind::transport;
  long status = 0;
  std::string words;
};

// Up to `limit` bytes of the body into `body`.
Outcome toMemory(const ResourceUrl& url, std::size_t limit, const Limits& limits,
                 std::string& body);
// The body streamed into `destination` (made new, owner-only); the transfer stops past `limit`
// bytes, which are then the file's contents. The file is left as it is on failure.
Outcome toFile(const ResourceUrl& url, std::uint64_t limit, const Limits& limits,
               const std::filesystem::path& destination);

}  // namespace HttpsFetch
}  // namespace orva::net
