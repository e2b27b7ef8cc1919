#include "https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace orva::test {
namespace {

struct ServerContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

SSL_CTX* serverContext(const std::string& certificatePem, const std::string& keyPem) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  BIO* certificateBio =
      BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
  X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
  BIO_free(certificateBio);
  BIO* keyBio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  BIO_free(keyBio);
  const bool usable = context && certificate && key &&
                      SSL_CTX_use_certificate(context, certificate) == 1 &&
                      SSL_CTX_use_PrivateKey(context, key) == 1;
  X509_free(certificate);
  EVP_PKEY_free(key);
  if (!usable) throw std::runtime_error("the test server's certificate is unusable");
  return context;
}

// The request line's path of a GET, read up to the blank line that ends the head.
std::optional<std::string> readRequestPath(SSL* tls) {
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int count = SSL_read(tls, buffer, sizeof buffer);
    if (count <= 0 || head.size() > 65536) return std::nullopt;
    head.append(buffer, static_cast<std::size_t>(count));
  }
  const auto firstSpace = head.find(' ');
  const auto secondSpace = head.find(' ', firstSpace + 1);
  if (firstSpace == std::string::npos || secondSpace == std::string::npos) return std::nullopt;
  return head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
}

bool writeAllTls(SSL* tls, const char* data, std::size_t length) {
  while (length > 0) {
    const int count = SSL_write(tls, data, static_cast<int>(std::min<std::size_t>(length, 16384)));
    if (count <= 0) return false;
    data += count;
    length -= static_cast<std::size_t>(count);
  }
  return true;
}

std::string reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 404: return "Not Found";
    default: return "Status";
  }
}

}  // namespace

class HttpsTestServer::Core {
 public:
  Core(const std::string& certificatePem, const std::string& keyPem)
      : context_(serverContext(certificatePem, keyPem)) {
    // A client that hangs up early must not end the test program through SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the test server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
  }

  ~Core() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    released_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (auto& connection : connections_) connection.join();
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }

  void route(const std::string& path, Route answer) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(answer);
  }

  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  std::size_t bytesSent() const { return bytesSent_; }

 private:
  void acceptAll() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      open_.push_back(fd);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    SSL* tls = SSL_new(context_.get());
    SSL_set_fd(tls, fd);
    if (SSL_accept(tls) == 1) {
      if (const auto path = readRequestPath(tls)) answer(tls, *path);
    }
    SSL_shutdown(tls);
    SSL_free(tls);
    std::lock_guard lock(mutex_);
    open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
    ::close(fd);
  }

  void answer(SSL* tls, const std::string& path) {
    Route route;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
      const auto found = routes_.find(path);
      route = found == routes_.end() ? Route::of(404, "not here") : found->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + reasonOf(route.status) +
                       "\r\nConnection: close\r\n";
    for (const auto& [name, value] : route.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(route.announcedLength.value_or(route.body.size())) +
            "\r\n\r\n";
    if (!writeAllTls(tls, head.data(), head.size())) return;
    const auto sent = std::min(route.body.size(), route.stallAfter.value_or(route.body.size()));
    for (std::size_t at = 0; at < sent; at += 16384) {
      const auto block = std::min<std::size_t>(16384, sent - at);
      if (!writeAllTls(tls, route.body.data() + at, block)) return;
      bytesSent_ += block;
    }
    if (route.stallAfter) {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return stopping_; });
    }
  }

  std::unique_ptr<SSL_CTX, ServerContextFree> context_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::vector<int> open_;
  std::vector<std::thread> connections_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
  std::atomic<std::size_t> bytesSent_ = 0;
};

HttpsTestServer::HttpsTestServer(const std::string& certificatePem, const std::string& keyPem)
    : core_(std::make_unique<Core>(certificatePem, keyPem)) {}

HttpsTestServer::~HttpsTestServer() = default;

void HttpsTestServer::route(const std::string& path, Route answer) {
  core_->route(path, std::move(answer));
}

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(core_->port()) + path;
}

std::vector<std::string> HttpsTestServer::requests() const { return core_->requests(); }

std::size_t HttpsTestServer::bytesSent() const { return core_->bytesSent(); }

}  // namespace orva::test
