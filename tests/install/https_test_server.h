#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orva::test {

// An HTTPS server on 127.0.0.1 with a thread of its own, answering GET requests from a table of
// paths set by the test. A route may send a status other than 200, extra headers (a Location), a
// body longer than the Content-Length it announces, or stop sending after some bytes and hold the
// connection until the server ends.
class HttpsTestServer {
 public:
  struct Route {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Content-Length announced; the body's own length when absent.
    std::optional<std::size_t> announcedLength;
    // Sends this many bytes of the body, then nothing more until the server ends.
    std::optional<std::size_t> stallAfter;

    static Route of(int status, std::string body,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
      Route route;
      route.status = status;
      route.body = std::move(body);
      route.headers = std::move(headers);
      return route;
    }
    // The first `sent` bytes of `body`, then silence.
    static Route stalling(std::string body, std::size_t sent) {
      auto route = of(200, std::move(body));
      route.stallAfter = sent;
      return route;
    }
  };

  // `certificatePem`/`keyPem`: the server's certificate (for 127.0.0.1) and its key.
  HttpsTestServer(const std::string& certificatePem, const std::string& keyPem);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  void route(const std::string& path, Route answer);
  // "https://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;

  // The paths requested so far, in order.
  std::vector<std::string> requests() const;
  // Body bytes written to clients so far, over all connections.
  std::size_t bytesSent() const;

  class Core;

 private:
  std::unique_ptr<Core> core_;
};

}  // namespace orva::test
