#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/queue.h"
#include "platform/dispatch/work_item.h"
#include "platform/mdns/service_browser.h"

namespace orva {

// What the watch knows about the local network.
struct LocalNetworkCheck {
  // `denied` stays part of the vocabulary for the owner's sake, but nothing on this platform
  // refuses a program the local network, so a browse that fails or waits is `unknown`.
  enum class Browse { unknown = 0, allowed = 1, denied = 2 };

  Browse browse = Browse::unknown;
  // The browse results contain the host's own service.
  bool ownServiceSeen = false;
  // How often the watch has asked for the advertisement to be registered again.
  int advertisedAgain = 0;

  friend bool operator==(const LocalNetworkCheck&, const LocalNetworkCheck&) = default;
};

std::string_view browseName(LocalNetworkCheck::Browse browse);

// Browses for the host's own service type to learn whether mDNS works here, and asks for the
// host's advertisement to be registered again (twice at most) when browsing works but the host
// does not see its own name. Lives as long as the application; confined to the main queue.
class LocalNetworkWatch : public std::enable_shared_from_this<LocalNetworkWatch> {
 public:
  static constexpr std::string_view kServiceType = "_qbadesk._tcp";
  static constexpr auto kBrowseRetry = std::chrono::seconds(30);
  static constexpr auto kAdvertiseLook = std::chrono::seconds(6);
  static constexpr int kMostAdvertisedAgain = 2;

  static std::shared_ptr<LocalNetworkWatch> make(
      std::string hostID, QueueRef mainQueue,
      std::shared_ptr<mdns::ServiceBrowserFactory> browsers);

  LocalNetworkWatch(const LocalNetworkWatch&) = delete;
  LocalNetworkWatch& operator=(const LocalNetworkWatch&) = delete;
  ~LocalNetworkWatch();

  // True: the local network is refused to this program.
  std::function<void(bool blocked)> onBlockedChanged;
  // Asks the owner to register the host's service again.
  std::function<void()> onNotAdvertised;

  // Starts browsing unless a browser exists.
  void start();
  // Replaces the browser at once, calling off a pending retry. What is known stays until the
  // new browser reports.
  void lookAgain();

  // The owner sets it whenever the local listener reports its port; each setting arms a look for
  // the host's own advertisement.
  void setListening(bool listening);
  bool listening() const { return listening_; }

  const LocalNetworkCheck& check() const { return check_; }
  const std::string& hostID() const { return hostID_; }

 private:
  LocalNetworkWatch(std::string hostID, QueueRef mainQueue,
                    std::shared_ptr<mdns::ServiceBrowserFactory> browsers);

  void browserState(mdns::BrowserState state, const std::optional<net::NetError>& error);
  void browserFailed(const std::string& reason);
  void browseResults(const std::vector<mdns::BrowseResult>& results);
  void scheduleAdvertiseLook();
  void lookForOwnService();
  void publish();
  void dropBrowser();

  const std::string hostID_;
  const QueueRef queue_;
  const std::shared_ptr<mdns::ServiceBrowserFactory> browsers_;

  LocalNetworkCheck check_;
  mdns::ServiceBrowserRef browser_;
  bool listening_ = false;
  WorkItemRef advertiseLook_;
  WorkItemRef retry_;
  bool lastPublished_ = false;
  LocalNetworkCheck::Browse lastBrowse_ = LocalNetworkCheck::Browse::unknown;
};

using LocalNetworkWatchRef = std::shared_ptr<LocalNetworkWatch>;

}  // namespace orva
