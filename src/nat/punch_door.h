#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "nat/punch_listener.h"
#include "nat/punch_server.h"
#include "nat/punched_end.h"
#include "nat/stun_service.h"
#include "nat/udp_probe.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/work_item.h"
#include "platform/log/logger.h"
#include "platform/net/certified_key.h"
#include "platform/net/connection.h"
#include "values/mapping_kind.h"
#include "values/punch_values.h"
#include "values/remote_endpoint.h"

namespace orva {

// The way in for one phone outside the home network that no mapped port can bring in. For one
// accepted offer the door opens a QUIC listener on a fresh UDP port, learns by STUN from that
// port where our NAT shows it, punches towards the phone's endpoints, gives its answer, takes in
// at most four connections, and hands the first one that sends the session marker to the host
// server as a session running on the door's own queue. It reports at most one result and shuts
// when the session ends, when nobody comes, when it is replaced or when it fails; a door serves
// one offer and is never reused.
//
// Every field lives on the door's own serial queue "qba.punch.door"; the owner's handlers are
// each called through one hop to the main queue, so the door never calls its owner while it
// runs. Timers and network handlers hold the door weakly: a door its owner dropped does nothing
// more.
class PunchDoor final : public std::enable_shared_from_this<PunchDoor> {
 public:
  // Whose offer the door serves: a paired phone (its device id) or the QR room of an open
  // pairing ticket (the ticket id).
  struct Opener {
    enum class Kind { device, qr };
    Kind kind = Kind::device;
    std::string id;

    static Opener device(std::string deviceID) { return {Kind::device, std::move(deviceID)}; }
    static Opener qr(std::string ticketID) { return {Kind::qr, std::move(ticketID)}; }
    friend bool operator==(const Opener&, const Opener&) = default;
  };

  // What the door needs of the machine; tests hand in virtual time, fake listeners and a STUN
  // service in memory. Each required: the door refuses to be made without one rather than pick
  // the machine's own (the application hands in QUIC listeners).
  struct Services {
    QueueRef mainQueue;
    std::shared_ptr<Clock> clock = systemClock();
    StunService stun;
    PunchListenerMaker makeListener;
  };

  static constexpr Duration kReadyWithin = std::chrono::seconds(4);
  static constexpr Duration kArrivalWithin = std::chrono::seconds(10);
  static constexpr Duration kLateArrivalWindow = std::chrono::milliseconds(500);
  static constexpr int kMostArrivals = 4;
  static constexpr Duration kStunGrace = std::chrono::milliseconds(150);

  // Set by the creator before open(); each is called on the main queue. The answer comes once,
  // with the door's public endpoint or, from a door that shut before it could answer, with none.
  std::function<void(std::optional<RemoteEndpoint> endpoint, MappingKind mapping)> onAnswer;
  std::function<void(PunchCheck check)> onResult;
  std::function<void()> onClosed;

  // `phone` holds the phone's usable candidates (PunchPolicy::usable); `receivedAt` is when the
  // offer reached us, on the uptime clock of `services.clock`. Nothing starts yet.
  static std::shared_ptr<PunchDoor> make(Opener opener, net::CertifiedKeyRef identity,
                                         std::vector<RemoteEndpoint> phone,
                                         MappingKind phoneMapping,
                                         std::shared_ptr<PunchServer> server, Uptime receivedAt,
                                         Services services);

  ~PunchDoor();
  PunchDoor(const PunchDoor&) = delete;
  PunchDoor& operator=(const PunchDoor&) = delete;

  // Each returns at once; the work runs on the door's queue.
  void open();
  // The phone sent a newer offer, or its pairing is gone: shuts with "replaced", a session
  // that went through the door runs on.
  void close();
  // Path finding stopped or the QR room ended: shuts with "closed" unless a session started.
  void closeIfIdle();

  // Where a connection comes from, as the phone would have offered it: the host text without an
  // interface scope ("%...") and without the prefix of an IPv4 address seen as IPv6.
  static std::optional<RemoteEndpoint> peer(const net::Connection& connection);

  const SerialQueueRef& queue() const { return queue_; }

 private:
  PunchDoor(Opener opener, net::CertifiedKeyRef identity, std::vector<RemoteEndpoint> phone,
            MappingKind phoneMapping, std::shared_ptr<PunchServer> server, Uptime receivedAt,
            Services services);

  // Queue steps, in the order a door goes through them.
  void listen();
  void listenerChanged(net::ListenerState state);
  void prepare();
  void discovered(const std::variant<UDPProbe::Discovery, ProbeFailure>& result,
                  const net::DatagramPortRef& port);
  void punched(const RemoteEndpoint& mapped);
  void answer(std::optional<RemoteEndpoint> endpoint, MappingKind mapping);
  void arrived(const net::ConnectionRef& connection);
  void readMarker(const net::ConnectionRef& connection, int number);
  void markerRead(const net::ConnectionRef& connection, int number,
                  const std::optional<Bytes>& content);
  void handOver(const net::ConnectionRef& connection, int number);
  void sessionEnded(const PunchedEnd& end);
  void result(bool reached, std::int64_t milliseconds);
  void finish(std::optional<std::string> reason);

  void forget(const net::ConnectionRef& connection);
  std::int64_t millisecondsSince(Uptime from) const;
  Uptime now() const;
  void toOwner(std::function<void()> call) const;
  // Runs `step` on the queue while the door still exists.
  void onQueue(std::function<void(PunchDoor&)> step);

  const Opener opener_;
  const net::CertifiedKeyRef identity_;
  const std::vector<RemoteEndpoint> phone_;
  const MappingKind phoneMapping_;
  const std::shared_ptr<PunchServer> server_;
  const Uptime receivedAt_;
  const Services services_;
  const SerialQueueRef queue_;
  const Logger log_{LogCategory::punch};

  // On the queue.
  PunchListenerRef listener_;
  std::vector<net::ConnectionRef> arrivals_;
  int arrivalCount_ = 0;
  bool answered_ = false;
  std::optional<Uptime> answeredAt_;
  std::optional<Uptime> sessionAt_;
  MappingKind macMapping_ = MappingKind::unknown;
  bool shut_ = false;
  WorkItemRef readinessDeadline_;
  WorkItemRef arrivalDeadline_;
};

}  // namespace orva
