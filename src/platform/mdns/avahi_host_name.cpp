#include "platform/mdns/avahi_host_name.h"

#include <avahi-client/client.h>
#include <avahi-common/error.h>

#include <chrono>
#include <mutex>
#include <utility>

#include "platform/log/logger.h"
#include "platform/mdns/avahi_loop.h"

namespace orva::mdns {
namespace {

using namespace std::chrono_literals;

const Logger kHostNameLog(LogCategory::listener);

constexpr auto kHostNameReconnectDelay = 5s;

}  // namespace

// Lives on the mDNS loop: every member but the name is touched with the loop's lock held.
class AvahiHostName::Core {
 public:
  explicit Core(Changed changed) : changed_(std::move(changed)) {}

  void start() {
    AvahiLoop::Lock lock;
    connect();
  }

  void stop() {
    AvahiLoop::Lock lock;
    if (reconnect_ != nullptr) AvahiLoop::cancel(std::exchange(reconnect_, nullptr));
    if (client_ != nullptr) avahi_client_free(std::exchange(client_, nullptr));
  }

  std::optional<std::string> name() const {
    std::lock_guard guard(nameLock_);
    return name_;
  }

 private:
  static void onClientState(AvahiClient* client, AvahiClientState state, void* context) {
    static_cast<Core*>(context)->clientState(client, state);
  }

  static void onReconnect(AvahiTimeout* timeout, void* context) {
    auto* core = static_cast<Core*>(context);
    AvahiLoop::cancel(timeout);
    core->reconnect_ = nullptr;
    if (core->client_ != nullptr) avahi_client_free(std::exchange(core->client_, nullptr));
    core->connect();
  }

  void connect() {
    int error = AVAHI_OK;
    // NO_FAIL: a daemon that has not started yet, or has gone, is waited for.
    AvahiClient* client = avahi_client_new(AvahiLoop::api(), AVAHI_CLIENT_NO_FAIL,
                                           &Core::onClientState, this, &error);
    if (client == nullptr) {
      client_ = nullptr;
      kHostNameLog.error("cannot reach the mDNS service for the host name: {}",
                         avahi_strerror(error));
      reconnectIn(kHostNameReconnectDelay);
      return;
    }
    client_ = client;
  }

  void reconnectIn(std::chrono::milliseconds delay) {
    if (reconnect_ == nullptr) reconnect_ = AvahiLoop::after(delay, &Core::onReconnect, this);
  }

  void clientState(AvahiClient* client, AvahiClientState state) {
    // The first call comes from inside avahi_client_new, before it has handed the client back.
    if (client_ == nullptr) client_ = client;
    if (client != client_) return;
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING: {
        const char* fqdn = avahi_client_get_host_name_fqdn(client);
        setName(fqdn != nullptr ? std::optional<std::string>(fqdn) : std::nullopt);
        break;
      }
      case AVAHI_CLIENT_S_REGISTERING:
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_CONNECTING: setName(std::nullopt); break;
      case AVAHI_CLIENT_FAILURE: {
        // The daemon or the bus went away: a new client is made from a timer, as the failed one
        // cannot be freed inside its own callback.
        const int error = avahi_client_errno(client);
        setName(std::nullopt);
        reconnectIn(error == AVAHI_ERR_DISCONNECTED ? 0ms : kHostNameReconnectDelay);
        break;
      }
    }
  }

  void setName(std::optional<std::string> name) {
    {
      std::lock_guard guard(nameLock_);
      if (name_ == name) return;
      name_ = name;
    }
    kHostNameLog.info("local network name: {}", name ? *name : std::string("none"));
    if (changed_) changed_();
  }

  const Changed changed_;
  AvahiClient* client_ = nullptr;
  AvahiTimeout* reconnect_ = nullptr;
  mutable std::mutex nameLock_;
  std::optional<std::string> name_;
};

AvahiHostName::AvahiHostName(Changed changed) : core_(std::make_unique<Core>(std::move(changed))) {
  core_->start();
}

AvahiHostName::~AvahiHostName() { core_->stop(); }

std::optional<std::string> AvahiHostName::current() const { return core_->name(); }

}  // namespace orva::mdns
