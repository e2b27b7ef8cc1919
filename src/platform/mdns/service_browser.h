#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/queue.h"
#include "platform/net/net_error.h"

namespace orva::mdns {

enum class BrowserState { setup, ready, waiting, failed, cancelled };

// One service instance seen on the network, with its TXT record.
struct BrowseResult {
  std::string name;
  std::string type;
  std::string domain;
  std::map<std::string, std::string> txt;

  friend bool operator==(const BrowseResult&, const BrowseResult&) = default;
};

// Browses for the services of one DNS-SD type. Handlers run on the queue it was started on.
class ServiceBrowser {
 public:
  using StateHandler = std::function<void(BrowserState, const std::optional<net::NetError>&)>;
  // The whole current result set after every change.
  using ResultsHandler = std::function<void(const std::vector<BrowseResult>&)>;

  virtual ~ServiceBrowser() = default;
  virtual void setStateHandler(StateHandler handler) = 0;
  virtual void setResultsHandler(ResultsHandler handler) = 0;
  virtual void start(QueueRef queue) = 0;
  virtual void cancel() = 0;
};

using ServiceBrowserRef = std::shared_ptr<ServiceBrowser>;

class ServiceBrowserFactory {
 public:
  virtual ~ServiceBrowserFactory() = default;
  // A browser for `type` ("_qbadesk._tcp") in the default domain.
  virtual ServiceBrowserRef makeBrowser(const std::string& type) = 0;
};

}  // namespace orva::mdns
