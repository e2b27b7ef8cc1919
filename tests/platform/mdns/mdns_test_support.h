#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/queue.h"
#include "platform/mdns/service_browser.h"
#include "platform/mdns/service_publisher.h"
#include "platform/net/listener.h"

namespace orva::mdns::test {

// mDNS runs in real time: long enough for a daemon to start and probe a name.
inline constexpr std::chrono::seconds kWait{15};

// A value that handlers change on their queue while the test thread waits for it.
template <class T>
class Watched {
 public:
  template <class Change>
  void update(Change&& change) {
    {
      std::lock_guard guard(lock_);
      change(value_);
    }
    changed_.notify_all();
  }

  template <class Condition>
  bool waitUntil(Condition&& condition, std::chrono::seconds timeout = kWait) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return condition(value_); });
  }

  T get() const {
    std::lock_guard guard(lock_);
    return value_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  T value_{};
};

// Everything a browser delivered, in order.
struct BrowseLog {
  std::vector<BrowserState> states;
  std::optional<net::NetError> error;
  std::vector<BrowseResult> results;  // the latest set
  int deliveries = 0;                 // handler calls of either kind
  int offQueue = 0;                   // handler calls that did not run on the browser's queue
};

// A started browser whose deliveries the test can wait for.
class WatchedBrowser {
 public:
  WatchedBrowser(ServiceBrowserFactory& factory, const std::string& type, QueueRef queue);

  ServiceBrowser& browser() { return *browser_; }
  Watched<BrowseLog>& log() { return *log_; }

  bool waitForState(BrowserState state);
  // Until a service of that name is listed with exactly that TXT record.
  bool waitForService(const std::string& name, const std::map<std::string, std::string>& txt);
  bool waitUntilGone(const std::string& name);

 private:
  std::shared_ptr<Watched<BrowseLog>> log_ = std::make_shared<Watched<BrowseLog>>();
  ServiceBrowserRef browser_;
};

// The registrations a publisher reported, in order.
struct RegistrationLog {
  std::vector<net::ServiceRegistration> events;
  int offQueue = 0;
};

class WatchedPublisher {
 public:
  WatchedPublisher(ServicePublisherFactory& factory, QueueRef queue);

  ServicePublisher& publisher() { return *publisher_; }
  Watched<RegistrationLog>& log() { return *log_; }
  // Until `count` reports have come, the last of them `event`.
  bool waitForReport(std::size_t count, net::ServiceRegistration event);
  // Drops the publisher, which withdraws its service.
  void destroy() { publisher_.reset(); }

 private:
  std::shared_ptr<Watched<RegistrationLog>> log_ = std::make_shared<Watched<RegistrationLog>>();
  std::unique_ptr<ServicePublisher> publisher_;
};

const BrowseResult* findService(const std::vector<BrowseResult>& results, const std::string& name);

// A random UUID in upper-case hex, the form a host id has.
std::string randomId();
// An instance name no other test run on this machine uses, with a space and Hangul in it.
std::string uniqueName();

// The variables that tell libdbus and libavahi-client where the system bus is are read once per
// process, so a test that needs another bus runs itself again in a process of its own.
bool inChildRun();
// Runs the current test in a child process of this program with `environment` added; gives the
// child's exit status (0: the test passed there), or -1 when it could not be run.
int runCurrentTestInChild(const std::map<std::string, std::string>& environment);

}  // namespace orva::mdns::test
