#include "core/server_listeners.h"

#include "core/wan_port.h"
#include "platform/settings/settings.h"

namespace orva {

namespace {

std::optional<std::uint16_t> asPort(std::optional<std::int64_t> value) {
  if (!value || *value < 1 || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

}  // namespace

std::shared_ptr<ServerListeners> ServerListeners::make(Services services,
                                                       std::weak_ptr<Delegate> delegate) {
  auto listeners = std::shared_ptr<ServerListeners>(
      new ServerListeners(std::move(services), std::move(delegate)));
  listeners->configureLocal();
  listeners->configureInternet();
  return listeners;
}

ServerListeners::ServerListeners(Services services, std::weak_ptr<Delegate> delegate)
    : services_(std::move(services)),
      delegate_(std::move(delegate)),
      lan_(KeyedListener::make("lan", services_.queue, services_.listeners)),
      wan_(KeyedListener::make("wan", services_.queue, services_.listeners)) {}

void ServerListeners::configureLocal() {
  const std::weak_ptr<ServerListeners> weak = weak_from_this();
  lan_->keys = [delegate = delegate_] {
    auto alive = delegate.lock();
    return alive ? alive->localKeys() : std::vector<QBASecurity::PSK>{};
  };
  lan_->preferredPort = [weak]() -> std::optional<std::uint16_t> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    return self->storedPort(kListenPortKey).value_or(WanPort::kLocalDefault);
  };
  lan_->service = services_.service;
  lan_->onConnection = [delegate = delegate_](net::ConnectionRef connection) {
    if (auto alive = delegate.lock())
      alive->connectionArrived(std::move(connection), SessionEntry::lan());
  };
  lan_->onReady = [weak](std::uint16_t port, bool onPreferred, bool /*hadFailures*/) {
    auto self = weak.lock();
    if (!self) return;
    // Only the preferred port is remembered: one taken after moving off it would stick for good.
    if (onPreferred) self->services_.settings->set(kListenPortKey, port);
    if (auto delegate = self->delegate_.lock()) delegate->localListening(port);
  };
  lan_->onFailed = [delegate = delegate_](const std::string& text) {
    if (auto alive = delegate.lock()) alive->localFailed(text);
  };
}

void ServerListeners::configureInternet() {
  const std::weak_ptr<ServerListeners> weak = weak_from_this();
  wan_->keys = [delegate = delegate_] {
    auto alive = delegate.lock();
    return alive ? alive->internetKeys() : std::vector<QBASecurity::PSK>{};
  };
  wan_->preferredPort = [weak]() -> std::optional<std::uint16_t> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    if (auto stored = self->storedPort(kWanPortKey)) return stored;
    return self->pickInternetPort();
  };
  wan_->service.reset();
  // The internet port is mapped on the router; moving off it would break the mapping.
  wan_->moveAfter.reset();
  wan_->onConnection = [delegate = delegate_](net::ConnectionRef connection) {
    if (auto alive = delegate.lock())
      alive->connectionArrived(std::move(connection), SessionEntry::wan());
  };
  wan_->onReady = [weak](std::uint16_t port, bool /*onPreferred*/, bool hadFailures) {
    auto self = weak.lock();
    if (!self) return;
    self->services_.settings->set(kWanPortKey, port);
    if (!hadFailures) return;
    if (auto delegate = self->delegate_.lock()) delegate->internetRecovered();
  };
  wan_->onFailed = nullptr;
}

void ServerListeners::startLocal() { lan_->start(); }

void ServerListeners::advertiseAgain() { lan_->advertiseAgain(); }

void ServerListeners::startInternet(std::function<void(std::optional<std::uint16_t>)> started) {
  if (!started) return wan_->start({});
  wan_->start([weak = weak_from_this(), started = std::move(started)] {
    if (auto self = weak.lock()) started(self->internetPort());
  });
}

void ServerListeners::stopInternet() { wan_->stop(); }

void ServerListeners::forgetInternetPort() { services_.settings->remove(kWanPortKey); }

std::optional<std::uint16_t> ServerListeners::internetPort() const { return wan_->port(); }

void ServerListeners::reload(std::function<void()> localOffers) {
  lan_->reload(std::move(localOffers));
  wan_->reload();
}

std::optional<std::uint16_t> ServerListeners::storedPort(const char* key) const {
  return asPort(services_.settings->integer(key));
}

std::set<std::uint16_t> ServerListeners::localPorts() const {
  std::set<std::uint16_t> ports{WanPort::kLocalDefault};
  if (auto bound = lan_->port()) ports.insert(*bound);
  if (auto stored = storedPort(kListenPortKey)) ports.insert(*stored);
  return ports;
}

std::uint16_t ServerListeners::pickInternetPort() const {
  return WanPort::pick(localPorts(), services_.random16);
}

std::uint16_t ServerListeners::reservedInternetPort() {
  if (auto stored = storedPort(kWanPortKey)) return *stored;
  return services_.queue->sync([this] {
    if (auto stored = storedPort(kWanPortKey)) return *stored;
    const std::uint16_t port = pickInternetPort();
    services_.settings->set(kWanPortKey, port);
    return port;
  });
}

}  // namespace orva
