#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/connected_client.h"
#include "core/server_observer.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/text/texts.h"
#include "protocol/paired_device.h"
#include "remote/remote_access_server.h"
#include "values/punch_values.h"

namespace orva {

// The host server's way to the main queue: its owner's observer, remote access's listener and the
// keychain all live there, and the server queue never waits on it. Owned by the server alone;
// what it posts runs only while it still exists then, so an owner that let the server go hears
// nothing more from it.
class ServerReports : public std::enable_shared_from_this<ServerReports> {
 public:
  using Observer = ServerObserver;
  using RemoteAccess = RemoteAccessServer::Listener;
  using PortDone = std::function<void(std::optional<std::uint16_t>)>;

  struct Services {
    QueueRef mainQueue;
    // Where the keychain's answer is carried back to.
    SerialQueueRef serverQueue;
    // The table the server's own status texts are looked up in; it outlives the server.
    std::reference_wrapper<const Texts> texts;
    // Stores the paired-phone list; whether the keychain now holds it.
    std::function<bool(const std::vector<PairedDevice>&)> saveDevices;
  };

  static std::shared_ptr<ServerReports> make(Services services);
  ServerReports(const ServerReports&) = delete;
  ServerReports& operator=(const ServerReports&) = delete;

  // Both set once, on the main thread before the server starts, and read on the main queue.
  void setObserver(std::weak_ptr<Observer> observer) { observer_ = std::move(observer); }
  void setRemoteAccess(std::weak_ptr<RemoteAccess> listener) {
    remoteAccess_ = std::move(listener);
  }

  // --- called on the server queue; each is carried out on the main queue ---
  void toObserver(std::function<void(Observer&)> report);
  // Dropped when remote access is not there.
  void toRemoteAccess(std::function<void(RemoteAccess&)> message);
  // A status text of the server's own, in the user's language, with the local port if it listens.
  void status(std::string text, std::optional<std::uint16_t> port);
  // The logged-in phone, and where remote access may meet it on the local network; a phone that
  // has just paired there with the password is announced as paired after both.
  void clientCameIn(ConnectedClient client, std::optional<std::string> localAddress,
                    bool pairedByPassword);
  // A punch offer with the phone's key; `reply` hears back even once remote access is gone.
  void offerPunch(PunchOffer offer, Bytes deviceKey, std::function<void(PunchAnswer)> reply);
  // `done` hears the internet listener's port.
  void portSettled(PortDone done, std::optional<std::uint16_t> port);
  // The keychain is written on the main queue; `done` hears back on the server queue.
  void saveDevices(std::vector<PairedDevice> devices, std::function<void(bool)> done);

 private:
  explicit ServerReports(Services services) : services_(std::move(services)) {}
  // Posts `call` to the main queue, to run if this is still there then.
  void toMain(std::function<void(ServerReports&)> call);

  const Services services_;
  std::weak_ptr<Observer> observer_;
  // None until remote access is there; it stays given once it was, even when it is gone.
  std::optional<std::weak_ptr<RemoteAccess>> remoteAccess_;
};

using ServerReportsRef = std::shared_ptr<ServerReports>;

}  // namespace orva
