#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dispatch/queue.h"
#include "platform/mdns/service_browser.h"

namespace orva::test {

// A DNS-SD browser the test drives by hand: reports and result sets are posted to the queue the
// browser was started on and reach the handlers installed when they run.
class FakeServiceBrowser final : public mdns::ServiceBrowser,
                                 public std::enable_shared_from_this<FakeServiceBrowser> {
 public:
  explicit FakeServiceBrowser(std::string type) : type_(std::move(type)) {}

  void report(mdns::BrowserState state, std::optional<net::NetError> error = std::nullopt) {
    queue()->async([keep = shared_from_this(), state, error] {
      StateHandler handler;
      {
        std::lock_guard guard(keep->lock_);
        handler = keep->stateHandler_;
      }
      if (handler) handler(state, error);
    });
  }

  void show(std::vector<mdns::BrowseResult> results) {
    queue()->async([keep = shared_from_this(), results = std::move(results)] {
      ResultsHandler handler;
      {
        std::lock_guard guard(keep->lock_);
        handler = keep->resultsHandler_;
      }
      if (handler) handler(results);
    });
  }

  const std::string& type() const { return type_; }
  int startCount() const {
    std::lock_guard guard(lock_);
    return starts_;
  }
  int cancelCount() const {
    std::lock_guard guard(lock_);
    return cancels_;
  }

  void setStateHandler(StateHandler handler) override {
    std::lock_guard guard(lock_);
    stateHandler_ = std::move(handler);
  }
  void setResultsHandler(ResultsHandler handler) override {
    std::lock_guard guard(lock_);
    resultsHandler_ = std::move(handler);
  }
  void start(QueueRef queue) override {
    std::lock_guard guard(lock_);
    ++starts_;
    queue_ = std::move(queue);
  }
  void cancel() override {
    std::lock_guard guard(lock_);
    ++cancels_;
  }

 private:
  QueueRef queue() const {
    std::lock_guard guard(lock_);
    return queue_;
  }

  const std::string type_;
  mutable std::mutex lock_;  // never held while calling out
  StateHandler stateHandler_;
  ResultsHandler resultsHandler_;
  QueueRef queue_;
  int starts_ = 0;
  int cancels_ = 0;
};

class FakeServiceBrowserFactory final : public mdns::ServiceBrowserFactory {
 public:
  mdns::ServiceBrowserRef makeBrowser(const std::string& type) override {
    std::lock_guard guard(lock_);
    made_.push_back(std::make_shared<FakeServiceBrowser>(type));
    return made_.back();
  }

  std::vector<std::shared_ptr<FakeServiceBrowser>> made() const {
    std::lock_guard guard(lock_);
    return made_;
  }
  std::shared_ptr<FakeServiceBrowser> latest() const {
    std::lock_guard guard(lock_);
    return made_.empty() ? nullptr : made_.back();
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<FakeServiceBrowser>> made_;
};

}  // namespace orva::test
