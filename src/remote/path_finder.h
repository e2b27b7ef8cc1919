#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/log/logger.h"
#include "platform/net/certified_key.h"
#include "platform/net/url.h"
#include "platform/net/websocket_transport.h"
#include "protocol/paired_device.h"
#include "remote/helper_rooms.h"
#include "remote/path_finder_door.h"
#include "remote/path_finder_state.h"
#include "remote/remote_access_server.h"
#include "remote/rendezvous_keys.h"
#include "remote/rendezvous_link.h"
#include "remote/rendezvous_message.h"
#include "remote/replay_guard.h"
#include "values/punch_values.h"
#include "values/remote_endpoint.h"

namespace orva {

// Lets paired phones outside the home network reach this computer when no router port can be
// mapped: it keeps one rendezvous room per paired phone (and one for the open QR ticket), opens
// the sealed offers that arrive there, checks them for replay and clock skew, opens a punch door
// for each admitted one and seals the door's answer back into the room.
//
// Confined to the main queue. Links, doors and the finder reach each other only weakly, and every
// callback first checks that its link or door is still the current one, so late callbacks of
// replaced ones do nothing.
class PathFinder : public std::enable_shared_from_this<PathFinder> {
 public:
  // The QR ticket whose room the finder serves while pairing by QR code is open.
  struct Ticket {
    Bytes ticket;
    std::uint64_t generation = 0;
    Date until;
    friend bool operator==(const Ticket&, const Ticket&) = default;
  };

  using Why = PathFinderWhy;
  using State = PathFinderState;

  struct Services {
    // Where links run and doors report; needed once a transport is given.
    QueueRef mainQueue;
    std::shared_ptr<Clock> clock = systemClock();
    // The rendezvous server's connections and base URL. Without a transport no room opens (a
    // build or test that reaches no rendezvous server).
    std::shared_ptr<net::WebSocketTransport> transport;
    net::Url base;
    // Needed once a transport is given.
    PathFinderDoor::Maker makeDoor;
    // The TLS identity a door presents, from the secret shared with the phone; null when none
    // can be made. Unset: PunchIdentity::make.
    std::function<net::CertifiedKeyRef(ByteView secret)> makeIdentity;
  };

  // An offer is declined "busy" while this many other phones have doors open, or while this many
  // QR doors run.
  static constexpr std::size_t kMostOtherPhoneDoors = 3;
  static constexpr std::size_t kMostQRDoors = 2;

  static std::shared_ptr<PathFinder> make(std::shared_ptr<RemoteAccessServer> server,
                                          Services services);
  ~PathFinder();
  PathFinder(const PathFinder&) = delete;
  PathFinder& operator=(const PathFinder&) = delete;

  // Called with the new state after every change of it.
  std::function<void(const State&)> onChange;

  // `featureOn`: access from outside is switched on. `allowed`: phone rooms may run now.
  // `storeProblem`: the paired-phone list failed to load, so it cannot tell which phones were
  // removed and no room is forgotten.
  void update(bool featureOn, bool allowed, const std::vector<PairedDevice>& devices,
              bool storeProblem);
  // Starts or ends the room of that QR ticket; none ends it. The same generation again changes
  // nothing.
  void setTicket(std::optional<Ticket> ticket);
  // The network path changed but stayed usable.
  void networkChanged();
  void sleep();
  void wake();

  const State& state() const { return state_; }

 private:
  struct TicketRoom {
    std::uint64_t generation = 0;
    Bytes ticket;
    std::string ticketID;
    RendezvousKeys keys;
    std::shared_ptr<RendezvousLink> link;
    net::CertifiedKeyRef identity;
    ReplayGuard replay;
    bool opened = false;  // a link was made for it, so the server may hold the room
  };

  // An offer that opened and passed the guard, with the endpoints worth punching towards.
  struct Admitted {
    RendezvousMessage offer;
    std::vector<RemoteEndpoint> usable;
  };

  PathFinder(std::shared_ptr<RemoteAccessServer> server, Services services);

  std::shared_ptr<RendezvousLink> makeLink(const RendezvousKeys& keys, std::string name) const;
  void openRoom(const PairedDevice& device);
  void pairingGone(const std::string& deviceID, const Bytes& key, bool featureOn);
  void forgetRoom(std::shared_ptr<RendezvousLink> link);
  void syncTicketRoom();
  void openTicketLink(TicketRoom& room);
  void endTicketRoom();

  using LinkRef = std::shared_ptr<RendezvousLink>;

  void offer(const std::string& offerID, const std::string& box, const std::string& deviceID,
             const LinkRef& link);
  void ticketOffer(const std::string& offerID, const std::string& box, const LinkRef& link);
  std::optional<Admitted> admit(const std::string& offerID, const std::string& box,
                                const LinkRef& link, ReplayGuard& guard);
  void decline(const std::string& offerID, const RendezvousMessage& offer, const LinkRef& link,
               std::string_view why);
  std::shared_ptr<PathFinderDoor> makeDoor(PunchDoor::Opener opener, net::CertifiedKeyRef identity,
                                           const Admitted& admitted, const std::string& offerID,
                                           const LinkRef& link, Uptime receivedAt);
  void retire(const std::shared_ptr<PathFinderDoor>& door);
  void phoneDoorClosed(const std::string& deviceID, const PathFinderDoor* door);
  void qrDoorClosed(const PathFinderDoor* door);
  std::size_t otherPhoneDoors(const std::string& deviceID) const;

  void refreshRooms();
  void setState(State state);

  const std::shared_ptr<RemoteAccessServer> server_;
  const Services services_;
  const Logger log_{LogCategory::punch};

  State state_;
  std::map<std::string, std::shared_ptr<RendezvousLink>> links_;
  std::map<std::string, Bytes> known_;
  std::map<std::string, ReplayGuard> replay_;
  std::map<std::string, net::CertifiedKeyRef> identities_;
  std::map<std::string, std::shared_ptr<PathFinderDoor>> doors_;
  std::map<const RendezvousLink*, std::shared_ptr<RendezvousLink>> forgetting_;
  bool allowed_ = false;
  std::int64_t roomNumber_ = 0;
  bool featureOn_ = false;
  bool awake_ = true;
  std::optional<TicketRoom> ticketRoom_;
  std::map<const PathFinderDoor*, std::shared_ptr<PathFinderDoor>> qrDoors_;
  // Doors that were replaced or whose phone is gone: kept until they report that they shut, so
  // that their closing runs and the phone still hears its answer.
  std::map<const PathFinderDoor*, std::shared_ptr<PathFinderDoor>> retired_;
};

}  // namespace orva
