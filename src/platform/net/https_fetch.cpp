#include "platform/net/https_fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

namespace orva::net::HttpsFetch {
namespace {

struct FetchEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct FetchListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void initialiseFetchOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the body goes, and what stopped it.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // False stops the transfer; `failure` then says why, unless the caller's check did.
  virtual bool take(const char* data, std::size_t length) = 0;

  CURL* handle = nullptr;
  std::uint64_t limit = 0;
  std::uint64_t taken = 0;
  bool overflowed = false;
  bool wrongStatus = false;
  std::string failure;
};

class MemorySink final : public BodySink {
 public:
  explicit MemorySink(std::string& body) : body_(body) {}
  bool take(const char* data, std::size_t length) override {
    body_.append(data, length);
    return true;
  }

 private:
  std::string& body_;
};

class FileSink final : public BodySink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  bool take(const char* data, std::size_t length) override {
    while (length > 0) {
      const auto written = ::write(fd_, data, length);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        failure = std::generic_category().message(written < 0 ? errno : ENOSPC);
        return false;
      }
      data += written;
      length -= static_cast<std::size_t>(written);
    }
    return true;
  }

 private:
  int fd_;
};

// Only a 200 answer's body is wanted: any other stops the transfer at its first byte.
std::size_t takeBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto& sink = *static_cast<BodySink*>(context);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    sink.wrongStatus = true;
    return 0;  // anything but `length` stops the transfer
  }
  if (length > sink.limit - sink.taken) {
    // What fits is kept, so a file holds exactly `limit` bytes of what came.
    const auto fits = static_cast<std::size_t>(sink.limit - sink.taken);
    if (fits > 0 && sink.take(data, fits)) sink.taken += fits;
    sink.overflowed = true;
    return 0;
  }
  if (!sink.take(data, length)) return 0;
  sink.taken += length;
  return length;
}

int askCancelled(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& cancelled = *static_cast<const std::function<bool()>*>(context);
  return cancelled && cancelled() ? 1 : 0;
}

// Debian's library pins its own bundle and would not look at these by itself.
void trustNamedAuthorities(CURL* handle) {
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, file);
  }
  if (const char* folder = std::getenv("SSL_CERT_DIR"); folder && *folder) {
    curl_easy_setopt(handle, CURLOPT_CAPATH, folder);
  }
}

Outcome perform(const ResourceUrl& url, const Limits& limits, BodySink& sink) {
  initialiseFetchOnce();
  Outcome outcome;
  if (limits.cancelled && limits.cancelled()) {
    outcome.kind = Outcome::Kind::cancelled;
    return outcome;
  }
  std::unique_ptr<CURL, FetchEasyDeleter> owned(curl_easy_init());
  CURL* handle = owned.get();
  if (!handle) {
    outcome.words = "no transfer handle";
    return outcome;
  }
  sink.handle = handle;
  // Neither a cache on the way nor one of ours may answer in the server's place.
  std::unique_ptr<curl_slist, FetchListDeleter> headers(
      curl_slist_append(nullptr, "Cache-Control: no-cache"));
  if (headers) {
    if (auto* longer = curl_slist_append(headers.get(), "Pragma: no-cache")) {
      (void)headers.release();
      headers.reset(longer);
    }
  }
  curl_easy_setopt(handle, CURLOPT_URL, url.text.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.stall.count()));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(limits.total.count()));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &takeBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &askCancelled);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &limits.cancelled);
  trustNamedAuthorities(handle);

  const CURLcode result = curl_easy_perform(handle);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &outcome.status);
  if (sink.wrongStatus || (result == CURLE_OK && outcome.status != 200)) {
    outcome.kind = Outcome::Kind::status;
  } else if (sink.overflowed) {
    outcome.kind = Outcome::Kind::tooLarge;
  } else if (!sink.failure.empty()) {
    outcome.kind = Outcome::Kind::file;
    outcome.words = sink.failure;
  } else if (result == CURLE_ABORTED_BY_CALLBACK) {
    outcome.kind = Outcome::Kind::cancelled;
  } else if (result != CURLE_OK) {
    outcome.kind = Outcome::Kind::transport;
    outcome.words = curl_easy_strerror(result);
  } else {
    outcome.kind = Outcome::Kind::ok;
  }
  return outcome;
}

}  // namespace

Outcome toMemory(const ResourceUrl& url, std::size_t limit, const Limits& limits,
                 std::string& body) {
  body.clear();
  MemorySink sink(body);
  sink.limit = limit;
  auto outcome = perform(url, limits, sink);
  if (outcome.kind != Outcome::Kind::ok) body.clear();
  return outcome;
}

Outcome toFile(const ResourceUrl& url, std::uint64_t limit, const Limits& limits,
               const std::filesystem::path& destination) {
  const int fd =
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return {Outcome::Kind::file, 0,
            destination.string() + ": " + std::generic_category().message(errno)};
  }
  FileSink sink(fd);
  sink.limit = limit;
  auto outcome = perform(url, limits, sink);
  if (::close(fd) != 0 && outcome.kind == Outcome::Kind::ok) {
    outcome = {Outcome::Kind::file, 0,
               destination.string() + ": " + std::generic_category().message(errno)};
  }
  if (outcome.kind == Outcome::Kind::file && outcome.words == sink.failure) {
    outcome.words = destination.string() + ": " + outcome.words;
  }
  return outcome;
}

}  // namespace orva::net::HttpsFetch
