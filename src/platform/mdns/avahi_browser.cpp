#include "platform/mdns/avahi_browser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>

#include <atomic>
#include <compare>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/check.h"
#include "platform/log/logger.h"
#include "platform/mdns/avahi_loop.h"
#include "platform/mdns/txt_record.h"

namespace orva::mdns {
namespace {

constexpr Logger kBrowserLog(LogCategory::listener);

// Avahi reports a service once per interface and protocol it is seen on.
struct InstanceKey {
  AvahiIfIndex interface;
  AvahiProtocol protocol;
  std::string name;
  std::string type;
  std::string domain;

  friend auto operator<=>(const InstanceKey&, const InstanceKey&) = default;
};

struct Instance {
  AvahiServiceResolver* resolver = nullptr;  // kept while the service lasts, for TXT changes
  std::optional<TxtRecord::Map> txt;         // none until resolved
};

}  // namespace

// Everything Avahi calls back into. The Avahi objects and the instances are touched only with the
// loop locked: by the public methods, which lock it, and by the callbacks, which run with it held.
class AvahiBrowser::Core : public std::enable_shared_from_this<Core> {
 public:
  explicit Core(std::string type) : type_(std::move(type)) {}

  void setStateHandler(StateHandler handler) { stateHandler_ = std::move(handler); }
  void setResultsHandler(ResultsHandler handler) { resultsHandler_ = std::move(handler); }

  // With the loop locked.
  void start(QueueRef queue) {
    check(queue_ == nullptr, "an mDNS browser is started only once");
    queue_ = std::move(queue);
    if (cancelled_) return;
    int error = AVAHI_OK;
    // Without NO_FAIL: an unreachable daemon is a failure the owner hears of and retries later.
    client_ =
        avahi_client_new(AvahiLoop::api(), AvahiClientFlags{}, &Core::onClientState, this, &error);
    if (client_ == nullptr) {
      fail(error);
      return;
    }
    browser_ =
        avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.c_str(),
                                  nullptr, AvahiLookupFlags{}, &Core::onBrowse, this);
    if (browser_ == nullptr) {
      fail(avahi_client_errno(client_));
      return;
    }
    postState(BrowserState::ready, std::nullopt);
  }

  // With the loop locked.
  void cancel() {
    if (cancelled_.exchange(true)) return;
    shutDown();
    if (queue_ == nullptr) return;
    // The one delivery that passes the cancelled check.
    queue_->async([weak = weak_from_this()] {
      if (auto core = weak.lock(); core && core->stateHandler_) {
        core->stateHandler_(BrowserState::cancelled, std::nullopt);
      }
    });
  }

  // With the loop locked. Freeing the client frees its browser and resolvers.
  void shutDown() {
    cancelled_ = true;
    finished_ = true;
    instances_.clear();
    browser_ = nullptr;
    if (client_ != nullptr) avahi_client_free(std::exchange(client_, nullptr));
  }

 private:
  static void onClientState(AvahiClient* client, AvahiClientState state, void* context) {
    // The daemon went away, or the bus did.
    if (state == AVAHI_CLIENT_FAILURE)
      static_cast<Core*>(context)->fail(avahi_client_errno(client));
  }

  static void onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char* name, const char* type,
                       const char* domain, AvahiLookupResultFlags, void* context) {
    auto* core = static_cast<Core*>(context);
    if (core->finished_ || browser != core->browser_) return;
    switch (event) {
      case AVAHI_BROWSER_NEW:
        core->found(InstanceKey{interface, protocol, name, type, domain});
        break;
      case AVAHI_BROWSER_REMOVE:
        core->lost(InstanceKey{interface, protocol, name, type, domain});
        break;
      case AVAHI_BROWSER_FAILURE: core->fail(avahi_client_errno(core->client_)); break;
      case AVAHI_BROWSER_ALL_FOR_NOW:
      case AVAHI_BROWSER_CACHE_EXHAUSTED: break;
    }
  }

  static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                        AvahiResolverEvent event, const char*, const char*, const char*,
                        const char*, const AvahiAddress*, uint16_t, AvahiStringList* txt,
                        AvahiLookupResultFlags, void* context) {
    auto* core = static_cast<Core*>(context);
    if (core->finished_) return;
    if (event == AVAHI_RESOLVER_FOUND) {
      core->resolved(resolver, TxtRecord::fromAvahi(txt));
    } else {
      core->unresolved(resolver);
    }
  }

  void found(InstanceKey key) {
    if (instances_.contains(key)) return;
    Instance& instance = instances_[key];
    // Only the TXT record is wanted, not the addresses.
    instance.resolver = avahi_service_resolver_new(
        client_, key.interface, key.protocol, key.name.c_str(), key.type.c_str(),
        key.domain.c_str(), AVAHI_PROTO_UNSPEC, AVAHI_LOOKUP_NO_ADDRESS, &Core::onResolve, this);
    if (instance.resolver == nullptr) {
      kBrowserLog.info("cannot resolve \"{}\": {}", key.name,
                       avahi_strerror(avahi_client_errno(client_)));
    }
    postResultsIfChanged();
  }

  void lost(const InstanceKey& key) {
    auto it = instances_.find(key);
    if (it == instances_.end()) return;
    if (it->second.resolver != nullptr) avahi_service_resolver_free(it->second.resolver);
    instances_.erase(it);
    postResultsIfChanged();
  }

  void resolved(AvahiServiceResolver* resolver, TxtRecord::Map txt) {
    if (auto it = instanceOf(resolver); it != instances_.end()) {
      it->second.txt = std::move(txt);
      postResultsIfChanged();
    }
  }

  // The service keeps what it had; it goes when the browser says so.
  void unresolved(AvahiServiceResolver* resolver) {
    if (auto it = instanceOf(resolver); it != instances_.end()) {
      kBrowserLog.info("cannot resolve \"{}\": {}", it->first.name,
                       avahi_strerror(avahi_client_errno(client_)));
      avahi_service_resolver_free(resolver);
      it->second.resolver = nullptr;
    }
  }

  std::map<InstanceKey, Instance>::iterator instanceOf(AvahiServiceResolver* resolver) {
    auto it = instances_.begin();
    while (it != instances_.end() && it->second.resolver != resolver) ++it;
    return it;
  }

  void fail(int error) {
    if (finished_) return;
    finished_ = true;
    postState(BrowserState::failed, dnsServiceError(error));
  }

  // One result per service, with the TXT record of the first of its instances that is resolved.
  std::vector<BrowseResult> currentResults() const {
    std::map<std::tuple<std::string, std::string, std::string>, BrowseResult> services;
    for (const auto& [key, instance] : instances_) {
      auto [it, added] = services.try_emplace(std::tie(key.name, key.type, key.domain),
                                              BrowseResult{key.name, key.type, key.domain, {}});
      if (instance.txt && (added || it->second.txt.empty())) it->second.txt = *instance.txt;
    }
    std::vector<BrowseResult> results;
    results.reserve(services.size());
    for (auto& [id, result] : services) results.push_back(std::move(result));
    return results;
  }

  // A second interface reporting a known service changes nothing the owner sees.
  void postResultsIfChanged() {
    auto results = currentResults();
    if (results == lastResults_) return;
    lastResults_ = results;
    queue_->async([weak = weak_from_this(), results = std::move(results)] {
      if (auto core = weak.lock(); core && !core->cancelled_ && core->resultsHandler_) {
        core->resultsHandler_(results);
      }
    });
  }

  void postState(BrowserState state, std::optional<net::NetError> error) {
    queue_->async([weak = weak_from_this(), state, error = std::move(error)] {
      if (auto core = weak.lock(); core && !core->cancelled_ && core->stateHandler_) {
        core->stateHandler_(state, error);
      }
    });
  }

  const std::string type_;
  // Set before start, called on the queue.
  StateHandler stateHandler_;
  ResultsHandler resultsHandler_;
  std::atomic<bool> cancelled_{false};

  // With the loop locked only.
  QueueRef queue_;
  AvahiClient* client_ = nullptr;
  AvahiServiceBrowser* browser_ = nullptr;
  std::map<InstanceKey, Instance> instances_;
  std::vector<BrowseResult> lastResults_;
  bool finished_ = false;  // failed or cancelled: Avahi has nothing more to say
};

AvahiBrowser::AvahiBrowser(std::string type) : core_(std::make_shared<Core>(std::move(type))) {}

AvahiBrowser::~AvahiBrowser() {
  AvahiLoop::Lock lock;
  core_->shutDown();
}

void AvahiBrowser::setStateHandler(StateHandler handler) {
  core_->setStateHandler(std::move(handler));
}

void AvahiBrowser::setResultsHandler(ResultsHandler handler) {
  core_->setResultsHandler(std::move(handler));
}

void AvahiBrowser::start(QueueRef queue) {
  AvahiLoop::Lock lock;
  core_->start(std::move(queue));
}

void AvahiBrowser::cancel() {
  AvahiLoop::Lock lock;
  core_->cancel();
}

}  // namespace orva::mdns
