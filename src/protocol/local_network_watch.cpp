#include "protocol/local_network_watch.h"

#include <algorithm>
#include <utility>

#include "platform/log/logger.h"

namespace orva {
namespace {

constexpr Logger kWatchLog(LogCategory::listener);

std::string browserErrorText(const std::optional<net::NetError>& error) {
  return error ? error->description : std::string("unknown error");
}

}  // namespace

std::string_view browseName(LocalNetworkCheck::Browse browse) {
  switch (browse) {
    case LocalNetworkCheck::Browse::unknown: return "unknown";
    case LocalNetworkCheck::Browse::allowed: return "allowed";
    case LocalNetworkCheck::Browse::denied: return "denied";
  }
  return "unknown";
}

std::shared_ptr<LocalNetworkWatch> LocalNetworkWatch::make(
    std::string hostID, QueueRef mainQueue, std::shared_ptr<mdns::ServiceBrowserFactory> browsers) {
  return std::shared_ptr<LocalNetworkWatch>(
      new LocalNetworkWatch(std::move(hostID), std::move(mainQueue), std::move(browsers)));
}

LocalNetworkWatch::LocalNetworkWatch(std::string hostID, QueueRef mainQueue,
                                     std::shared_ptr<mdns::ServiceBrowserFactory> browsers)
    : hostID_(std::move(hostID)), queue_(std::move(mainQueue)), browsers_(std::move(browsers)) {}

LocalNetworkWatch::~LocalNetworkWatch() {
  if (retry_) retry_->cancel();
  if (advertiseLook_) advertiseLook_->cancel();
  if (!browser_) return;
  // The browser is touched on the main queue only.
  queue_->async([browser = std::move(browser_)] { browser->cancel(); });
}

void LocalNetworkWatch::start() {
  if (browser_) return;
  auto browser = browsers_->makeBrowser(std::string(kServiceType));
  if (!browser) return browserFailed("could not create");

  const std::weak_ptr<LocalNetworkWatch> weakSelf = weak_from_this();
  const std::weak_ptr<mdns::ServiceBrowser> weakBrowser = browser;
  browser->setStateHandler(
      [weakSelf, weakBrowser](mdns::BrowserState state, const std::optional<net::NetError>& error) {
        auto self = weakSelf.lock();
        if (!self || !self->browser_ || self->browser_ != weakBrowser.lock()) return;
        self->browserState(state, error);
      });
  browser->setResultsHandler(
      [weakSelf, weakBrowser](const std::vector<mdns::BrowseResult>& results) {
        auto self = weakSelf.lock();
        if (!self || !self->browser_ || self->browser_ != weakBrowser.lock()) return;
        self->browseResults(results);
      });
  browser_ = browser;
  browser->start(queue_);
}

void LocalNetworkWatch::lookAgain() {
  if (auto pending = std::exchange(retry_, nullptr)) pending->cancel();
  dropBrowser();
  start();
}

void LocalNetworkWatch::setListening(bool listening) {
  listening_ = listening;
  scheduleAdvertiseLook();
}

void LocalNetworkWatch::browserState(mdns::BrowserState state,
                                     const std::optional<net::NetError>& error) {
  switch (state) {
    case mdns::BrowserState::failed: return browserFailed(browserErrorText(error));
    case mdns::BrowserState::waiting:
      // The browser stays and may recover by itself.
      check_.browse = LocalNetworkCheck::Browse::unknown;
      break;
    case mdns::BrowserState::ready:
      check_.browse = LocalNetworkCheck::Browse::allowed;
      scheduleAdvertiseLook();
      break;
    case mdns::BrowserState::setup:
    case mdns::BrowserState::cancelled: break;
  }
  publish();
}

void LocalNetworkWatch::browserFailed(const std::string& reason) {
  check_.browse = LocalNetworkCheck::Browse::unknown;
  kWatchLog.notice("local network browse failed: {}; again in {}s", reason, kBrowseRetry.count());
  dropBrowser();
  // One retry at a time: two pending retries would each start a browser of their own after
  // further failures, and the chains would multiply.
  if (auto older = std::exchange(retry_, nullptr)) older->cancel();
  retry_ = queue_->asyncAfter(kBrowseRetry, [weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->retry_ = nullptr;
      self->start();
    }
  });
  publish();
}

void LocalNetworkWatch::browseResults(const std::vector<mdns::BrowseResult>& results) {
  const bool seen = std::any_of(results.begin(), results.end(), [&](const mdns::BrowseResult& r) {
    const auto id = r.txt.find("id");
    return id != r.txt.end() && id->second == hostID_;
  });
  if (seen) {
    const bool seenBefore = check_.ownServiceSeen;
    check_.ownServiceSeen = true;
    check_.browse = LocalNetworkCheck::Browse::allowed;
    if (!seenBefore) kWatchLog.notice("local network: own name seen");
  } else {
    check_.ownServiceSeen = false;
  }
  publish();
}

void LocalNetworkWatch::scheduleAdvertiseLook() {
  if (!listening_ || check_.browse != LocalNetworkCheck::Browse::allowed || advertiseLook_) return;
  advertiseLook_ = queue_->asyncAfter(kAdvertiseLook, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->lookForOwnService();
  });
}

void LocalNetworkWatch::lookForOwnService() {
  advertiseLook_ = nullptr;
  const bool wanted = check_.browse == LocalNetworkCheck::Browse::allowed && listening_ &&
                      !check_.ownServiceSeen && check_.advertisedAgain < kMostAdvertisedAgain;
  if (!wanted) return;
  ++check_.advertisedAgain;
  kWatchLog.notice("local network: own name not seen: registering again");
  if (onNotAdvertised) onNotAdvertised();
  scheduleAdvertiseLook();
}

void LocalNetworkWatch::publish() {
  if (check_.browse != lastBrowse_) {
    lastBrowse_ = check_.browse;
    kWatchLog.notice("local network: {}", browseName(check_.browse));
  }
  const bool blocked = check_.browse == LocalNetworkCheck::Browse::denied;
  if (blocked != lastPublished_) {
    lastPublished_ = blocked;
    if (onBlockedChanged) onBlockedChanged(blocked);
  }
}

void LocalNetworkWatch::dropBrowser() {
  if (auto browser = std::exchange(browser_, nullptr)) browser->cancel();
}

}  // namespace orva
