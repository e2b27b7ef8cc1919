#include "platform/mdns/avahi_publisher.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include "platform/log/logger.h"
#include "platform/mdns/avahi_loop.h"
#include "platform/mdns/txt_record.h"

namespace orva::mdns {
namespace {

using namespace std::chrono_literals;

constexpr Logger kLog(LogCategory::listener);

// Before reaching for the system bus again after it could not be reached at all. A daemon that is
// merely absent needs no timer: the client waits for it to appear on the bus.
constexpr auto kReconnectDelay = 5s;

// Other services of this daemon may hold "Name #2", "Name #3", ...: give up after this many.
constexpr int kMaxLocalRenames = 100;

// DNS-SD instance names are one label: longer ones are cut, never inside a UTF-8 sequence.
std::string usableName(std::string name) {
  constexpr std::size_t kMaxBytes = AVAHI_LABEL_MAX - 1;
  if (name.size() <= kMaxBytes) return name;
  std::size_t end = kMaxBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  name.resize(end);
  return name;
}

}  // namespace

// Everything Avahi calls back into. The Avahi objects are touched only with the loop locked:
// by the public methods, which lock it, and by the callbacks, which run with it held.
class AvahiPublisher::Core : public std::enable_shared_from_this<Core> {
 public:
  explicit Core(QueueRef queue) : queue_(std::move(queue)) {}

  void setHandler(RegistrationHandler handler) {
    std::lock_guard guard(handlerLock_);
    handler_ = std::move(handler);
  }

  // With the loop locked.
  void publish(std::optional<net::ServiceDescription> service, std::uint16_t port) {
    withdraw();
    wanted_ = std::move(service);
    port_ = port;
    if (!wanted_) return;
    name_ = usableName(wanted_->name);
    if (client_ == nullptr) {
      // A pending reconnect registers it.
      if (reconnect_ == nullptr) connect();
      return;
    }
    if (avahi_client_get_state(client_) == AVAHI_CLIENT_S_RUNNING) registerService();
  }

  // With the loop locked. Closing the client makes the daemon drop the service.
  void shutDown() {
    closed_ = true;
    if (reconnect_ != nullptr) AvahiLoop::cancel(std::exchange(reconnect_, nullptr));
    group_ = nullptr;  // freed with its client
    if (client_ != nullptr) avahi_client_free(std::exchange(client_, nullptr));
  }

 private:
  static void onClientState(AvahiClient* client, AvahiClientState state, void* context) {
    static_cast<Core*>(context)->clientState(client, state);
  }

  static void onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context) {
    static_cast<Core*>(context)->groupState(group, state);
  }

  static void onReconnect(AvahiTimeout* timeout, void* context) {
    auto* core = static_cast<Core*>(context);
    AvahiLoop::cancel(timeout);
    core->reconnect_ = nullptr;
    core->reconnect();
  }

  void connect() {
    int error = AVAHI_OK;
    // NO_FAIL: a daemon that has not started yet, or has gone, is waited for.
    AvahiClient* client = avahi_client_new(AvahiLoop::api(), AVAHI_CLIENT_NO_FAIL,
                                           &Core::onClientState, this, &error);
    if (client == nullptr) {
      // A callback made during the failed attempt may have kept the freed client.
      client_ = nullptr;
      group_ = nullptr;
      kLog.error("cannot reach the mDNS service: {}; again in {}s", avahi_strerror(error),
                 kReconnectDelay.count());
      reconnectIn(kReconnectDelay);
      return;
    }
    client_ = client;
  }

  void reconnectIn(std::chrono::milliseconds delay) {
    if (reconnect_ != nullptr) return;
    reconnect_ = AvahiLoop::after(delay, &Core::onReconnect, this);
  }

  void reconnect() {
    if (client_ != nullptr) {
      avahi_client_free(std::exchange(client_, nullptr));
      group_ = nullptr;
    }
    if (wanted_) connect();
  }

  void clientState(AvahiClient* client, AvahiClientState state) {
    // The first call comes from inside avahi_client_new, before it has handed the client back.
    if (client_ == nullptr) client_ = client;
    if (client != client_) return;
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        if (wanted_ && group_ == nullptr) registerService();
        break;
      case AVAHI_CLIENT_S_REGISTERING:
      case AVAHI_CLIENT_S_COLLISION:
        // The daemon is establishing its host name again; our records follow once it runs.
        withdraw();
        break;
      case AVAHI_CLIENT_FAILURE: {
        // The daemon or the bus went away. The client cannot recover, nor be freed inside its
        // own callback: a new one is made from a timer at once.
        const int error = avahi_client_errno(client);
        group_ = nullptr;  // dead with its client
        setEstablished(false);
        kLog.notice("mDNS service connection lost: {}; waiting for it", avahi_strerror(error));
        reconnectIn(error == AVAHI_ERR_DISCONNECTED ? 0ms : kReconnectDelay);
        break;
      }
      case AVAHI_CLIENT_CONNECTING: break;
    }
  }

  void groupState(AvahiEntryGroup* group, AvahiEntryGroupState state) {
    if (group != group_) return;
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        kLog.info("service registered as \"{}\"", name_);
        setEstablished(true);
        break;
      case AVAHI_ENTRY_GROUP_COLLISION:
        // Another host answers to the name.
        withdraw();
        takeNextName();
        registerService();
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        kLog.error("registration of \"{}\" failed: {}", name_,
                   avahi_strerror(avahi_client_errno(client_)));
        withdraw();
        break;
      case AVAHI_ENTRY_GROUP_UNCOMMITED:
      case AVAHI_ENTRY_GROUP_REGISTERING: break;
    }
  }

  void registerService() {
    group_ = avahi_entry_group_new(client_, &Core::onGroupState, this);
    if (group_ == nullptr) {
      kLog.error("cannot register \"{}\": {}", name_, avahi_strerror(avahi_client_errno(client_)));
      return;
    }
    int result = addService();
    if (result == AVAHI_OK) result = avahi_entry_group_commit(group_);
    if (result != AVAHI_OK) {
      kLog.error("cannot register \"{}\": {}", name_, avahi_strerror(result));
      withdraw();
    }
  }

  // Adds the service under the first name no other service of this daemon holds; a name taken
  // elsewhere on the network shows later, as a group collision.
  int addService() {
    AvahiStringList* txt = TxtRecord::toAvahi(wanted_->txt);
    const char* domain = wanted_->domain.empty() ? nullptr : wanted_->domain.c_str();
    int result = AVAHI_OK;
    for (int renames = 0;; ++renames) {
      result = avahi_entry_group_add_service_strlst(
          group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags{}, name_.c_str(),
          wanted_->type.c_str(), domain, nullptr, port_, txt);
      if (result != AVAHI_ERR_COLLISION || renames == kMaxLocalRenames) break;
      takeNextName();
    }
    avahi_string_list_free(txt);
    return result;
  }

  void takeNextName() {
    char* next = avahi_alternative_service_name(name_.c_str());
    if (next == nullptr) return;
    kLog.notice("service name \"{}\" is taken; trying \"{}\"", name_, next);
    name_ = next;
    avahi_free(next);
  }

  void withdraw() {
    if (group_ != nullptr) avahi_entry_group_free(std::exchange(group_, nullptr));
    setEstablished(false);
  }

  // Reports only changes, so a withdrawal of a name never established says nothing.
  void setEstablished(bool established) {
    if (established == established_) return;
    established_ = established;
    const auto event =
        established ? net::ServiceRegistration::added : net::ServiceRegistration::removed;
    queue_->async([weak = weak_from_this(), event] {
      if (auto core = weak.lock()) core->deliver(event);
    });
  }

  void deliver(net::ServiceRegistration event) {
    if (closed_) return;
    RegistrationHandler handler;
    {
      std::lock_guard guard(handlerLock_);
      handler = handler_;
    }
    if (handler) handler(event);
  }

  const QueueRef queue_;
  std::mutex handlerLock_;
  RegistrationHandler handler_;
  std::atomic<bool> closed_{false};

  // With the loop locked only.
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  AvahiTimeout* reconnect_ = nullptr;
  std::optional<net::ServiceDescription> wanted_;
  std::uint16_t port_ = 0;
  std::string name_;  // the wanted name, or the next free one after a collision
  bool established_ = false;
};

AvahiPublisher::AvahiPublisher(QueueRef queue) : core_(std::make_shared<Core>(std::move(queue))) {}

AvahiPublisher::~AvahiPublisher() {
  AvahiLoop::Lock lock;
  core_->shutDown();
}

void AvahiPublisher::setRegistrationHandler(RegistrationHandler handler) {
  core_->setHandler(std::move(handler));
}

void AvahiPublisher::publish(std::optional<net::ServiceDescription> service, std::uint16_t port) {
  AvahiLoop::Lock lock;
  core_->publish(std::move(service), port);
}

}  // namespace orva::mdns
