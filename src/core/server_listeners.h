#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/session_entry.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/listener.h"
#include "protocol/keyed_listener.h"
#include "protocol/qba_security.h"

namespace orva {

class Settings;

// The host server's two ways in: the local listener ("lan"), advertised on the local network,
// and the internet listener ("wan") on the port the router maps. Each offers the keys its owner
// hands out at every bind; the ports they settle on are kept in the settings, so the phones and
// the router mapping find them again after a restart.
//
// Confined to the server queue. It tells its delegate, on that queue, of every new connection
// and of what became of a bind; it holds the delegate weakly, since the delegate owns it and a
// late listener event may arrive while the owner goes away.
class ServerListeners : public std::enable_shared_from_this<ServerListeners> {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // The keys each listener offers, asked at every bind.
    virtual std::vector<QBASecurity::PSK> localKeys() const = 0;
    virtual std::vector<QBASecurity::PSK> internetKeys() const = 0;
    // A new connection, neither started nor cancelled.
    virtual void connectionArrived(net::ConnectionRef connection, SessionEntry entry) = 0;
    // The local listener listens on `port`, or failed with a text for the user.
    virtual void localListening(std::uint16_t port) = 0;
    virtual void localFailed(const std::string& text) = 0;
    // The internet listener is ready again after failed binds.
    virtual void internetRecovered() = 0;
  };

  struct Services {
    SerialQueueRef queue;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<net::ListenerFactory> listeners;
    // 16 random bits per call, for choosing the internet port.
    std::function<std::uint16_t()> random16;
    // What the local listener advertises.
    net::ServiceDescription service;
  };

  static constexpr const char* kListenPortKey = "listenPort";
  static constexpr const char* kWanPortKey = "wanPort";

  static std::shared_ptr<ServerListeners> make(Services services, std::weak_ptr<Delegate> delegate);
  ServerListeners(const ServerListeners&) = delete;
  ServerListeners& operator=(const ServerListeners&) = delete;

  void startLocal();
  void advertiseAgain();
  // `started` hears the internet port (none while unbound) once the internet listener is ready
  // or gave up for now.
  void startInternet(std::function<void(std::optional<std::uint16_t>)> started);
  void stopInternet();
  // Drops the stored internet port, so the next bind draws a fresh one.
  void forgetInternetPort();
  std::optional<std::uint16_t> internetPort() const;
  // Both listeners take the current keys; `localOffers` runs once the local one offers them.
  void reload(std::function<void()> localOffers = {});

  // The internet port that will be used, chosen and stored when none is. May wait on the queue,
  // so never call it from there.
  std::uint16_t reservedInternetPort();

 private:
  ServerListeners(Services services, std::weak_ptr<Delegate> delegate);
  void configureLocal();
  void configureInternet();
  std::optional<std::uint16_t> storedPort(const char* key) const;
  // The ports the internet port must keep clear of.
  std::set<std::uint16_t> localPorts() const;
  std::uint16_t pickInternetPort() const;

  const Services services_;
  const std::weak_ptr<Delegate> delegate_;
  const KeyedListenerRef lan_;
  const KeyedListenerRef wan_;
};

using ServerListenersRef = std::shared_ptr<ServerListeners>;

}  // namespace orva
