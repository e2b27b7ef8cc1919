#include "nat/punch_door.h"

#include <algorithm>
#include <utility>

#include "nat/punch_network.h"
#include "nat/punch_policy.h"
#include "platform/check.h"
#include "protocol/qba_security.h"
#include "values/ipv4_class.h"

namespace orva {
namespace {

constexpr std::string_view kIPv4SeenAsIPv6 = "::ffff:";

std::string_view yesNo(bool yes) { return yes ? "yes" : "no"; }

}  // namespace

std::shared_ptr<PunchDoor> PunchDoor::make(Opener opener, net::CertifiedKeyRef identity,
                                           std::vector<RemoteEndpoint> phone,
                                           MappingKind phoneMapping,
                                           std::shared_ptr<PunchServer> server, Uptime receivedAt,
                                           Services services) {
  check(services.mainQueue != nullptr, "the punch door needs a main queue");
  check(services.clock != nullptr, "the punch door needs a clock");
  check(services.makeListener != nullptr, "the punch door needs a maker of punch listeners");
  return std::shared_ptr<PunchDoor>(new PunchDoor(std::move(opener), std::move(identity),
                                                  std::move(phone), phoneMapping, std::move(server),
                                                  receivedAt, std::move(services)));
}

PunchDoor::PunchDoor(Opener opener, net::CertifiedKeyRef identity,
                     std::vector<RemoteEndpoint> phone, MappingKind phoneMapping,
                     std::shared_ptr<PunchServer> server, Uptime receivedAt, Services services)
    : opener_(std::move(opener)),
      identity_(std::move(identity)),
      phone_(std::move(phone)),
      phoneMapping_(phoneMapping),
      server_(std::move(server)),
      receivedAt_(receivedAt),
      services_(std::move(services)),
      queue_(SerialQueue::make("qba.punch.door", SerialQueue::QoS::userInteractive,
                               services_.clock)) {}

PunchDoor::~PunchDoor() {
  if (readinessDeadline_) readinessDeadline_->cancel();
  if (arrivalDeadline_) arrivalDeadline_->cancel();
  // The last owner may let go on any thread.
  cancelOnQueue(queue_, std::move(listener_), std::move(arrivals_));
}

void PunchDoor::open() {
  onQueue([](PunchDoor& door) { door.listen(); });
}

void PunchDoor::close() {
  onQueue([](PunchDoor& door) { door.finish("replaced"); });
}

void PunchDoor::closeIfIdle() {
  onQueue([](PunchDoor& door) {
    if (!door.sessionAt_) door.finish("closed");
  });
}

std::optional<RemoteEndpoint> PunchDoor::peer(const net::Connection& connection) {
  const auto remote = connection.remoteEndpoint();
  if (!remote) return std::nullopt;
  std::string host = remote->host;
  if (const auto scope = host.find('%'); scope != std::string::npos) host.resize(scope);
  if (host.starts_with(kIPv4SeenAsIPv6)) host.erase(0, kIPv4SeenAsIPv6.size());
  return RemoteEndpoint{std::move(host), remote->port};
}

// --- opening ---

void PunchDoor::listen() {
  if (shut_) return;
  listener_ = services_.makeListener ? services_.makeListener(identity_) : nullptr;
  if (!listener_) return finish("no door");

  const std::weak_ptr<PunchDoor> weak = weak_from_this();
  listener_->setNewConnectionHandler([weak](net::ConnectionRef connection) {
    if (auto door = weak.lock()) door->arrived(connection);
  });
  listener_->setStateHandler([weak](net::ListenerState state, const std::optional<net::NetError>&) {
    if (auto door = weak.lock()) door->listenerChanged(state);
  });
  listener_->start(queue_);

  const auto untilDeadline = std::max(Duration::zero(), receivedAt_ + kReadyWithin - now());
  readinessDeadline_ = queue_->asyncAfter(untilDeadline, [weak] {
    if (auto door = weak.lock(); door && !door->answered_) door->finish("not ready in time");
  });
}

void PunchDoor::listenerChanged(net::ListenerState state) {
  if (shut_) return;
  if (state == net::ListenerState::failed) return finish("door failed");
  if (state == net::ListenerState::ready && listener_ && listener_->port()) prepare();
}

// --- preparing: STUN from the listener's own port, then the punches ---

void PunchDoor::prepare() {
  auto port = listener_->datagramPort();
  if (!port) return finish("no STUN answer");
  const std::weak_ptr<PunchDoor> weak = weak_from_this();
  auto whenDiscovered = [weak, port](std::variant<UDPProbe::Discovery, ProbeFailure> result) {
    if (auto door = weak.lock()) door->discovered(result, port);
  };
  UDPProbe::quickDiscover(port, PunchNetwork::direct, services_.stun, kStunGrace,
                          /*asksAlternatePort=*/true, /*trace=*/{}, std::move(whenDiscovered));
}

void PunchDoor::discovered(const std::variant<UDPProbe::Discovery, ProbeFailure>& result,
                           const net::DatagramPortRef& port) {
  if (shut_ || answered_) return;
  const auto* discovery = std::get_if<UDPProbe::Discovery>(&result);
  if (!discovery || ipv4Class(discovery->mapped.address) != IPv4Class::publicAddress)
    return finish("no STUN answer");

  macMapping_ = discovery->mapping;
  RemoteEndpoint mapped{discovery->mapped.address, discovery->mapped.port};
  const std::weak_ptr<PunchDoor> weak = weak_from_this();
  UDPProbe::punch(port, phone_, PunchNetwork::direct, [weak, mapped] {
    if (auto door = weak.lock()) door->punched(mapped);
  });
}

void PunchDoor::punched(const RemoteEndpoint& mapped) {
  if (shut_ || answered_) return;
  answer(mapped, macMapping_);
  const std::weak_ptr<PunchDoor> weak = weak_from_this();
  arrivalDeadline_ = queue_->asyncAfter(kArrivalWithin, [weak] {
    auto door = weak.lock();
    if (!door || door->sessionAt_ || door->shut_) return;
    door->result(false, 0);
    door->finish("nobody came");
  });
}

void PunchDoor::answer(std::optional<RemoteEndpoint> endpoint, MappingKind mapping) {
  if (answered_) return;
  answered_ = true;
  if (endpoint) {
    answeredAt_ = now();
    log_.notice("door: answered in {} ms (Mac mapping {}, phone mapping {})",
                millisecondsSince(receivedAt_), text(mapping), text(phoneMapping_));
  }
  toOwner([handler = onAnswer, endpoint = std::move(endpoint), mapping] {
    if (handler) handler(endpoint, mapping);
  });
}

// --- arrivals ---

void PunchDoor::arrived(const net::ConnectionRef& connection) {
  const bool tooLate = sessionAt_ && now() - *sessionAt_ > kLateArrivalWindow;
  if (shut_ || !answered_ || tooLate || arrivalCount_ >= kMostArrivals) {
    connection->cancel();
    return;
  }
  const int number = ++arrivalCount_;
  arrivals_.push_back(connection);
  const std::weak_ptr<PunchDoor> weak = weak_from_this();
  const std::weak_ptr<net::Connection> weakConnection = connection;
  connection->setStateHandler(
      [weak, weakConnection, number, seenReady = false](
          net::ConnectionState state, const std::optional<net::NetError>&) mutable {
        if (state != net::ConnectionState::ready || seenReady) return;
        seenReady = true;
        auto door = weak.lock();
        auto connection = weakConnection.lock();
        if (door && connection) door->readMarker(connection, number);
      });
  connection->start(queue_);
}

void PunchDoor::readMarker(const net::ConnectionRef& connection, int number) {
  const std::weak_ptr<PunchDoor> weak = weak_from_this();
  const std::weak_ptr<net::Connection> weakConnection = connection;
  connection->receive(PunchPolicy::sessionMagic.size(),
                      [weak, weakConnection, number](std::optional<Bytes> content,
                                                     const std::optional<net::NetError>&) {
                        auto door = weak.lock();
                        auto connection = weakConnection.lock();
                        if (door && connection) door->markerRead(connection, number, content);
                      });
}

void PunchDoor::markerRead(const net::ConnectionRef& connection, int number,
                           const std::optional<Bytes>& content) {
  // A connection that closed or failed before its marker stays among the arrivals until the
  // door shuts.
  if (shut_ || !content || content->empty()) return;
  if (sessionAt_ || !QBASecurity::constantTimeEqual(*content, PunchPolicy::sessionMagic)) {
    forget(connection);
    connection->cancel();
    return;
  }
  handOver(connection, number);
}

void PunchDoor::handOver(const net::ConnectionRef& connection, int number) {
  sessionAt_ = now();
  forget(connection);
  connection->setStateHandler(nullptr);

  const auto milliseconds = answeredAt_ ? millisecondsSince(*answeredAt_) : 0;
  const auto from = peer(*connection);
  const bool fromOffered = from && std::any_of(phone_.begin(), phone_.end(), [&](const auto& e) {
                             return e.address == from->address;
                           });
  const bool samePort = from && std::find(phone_.begin(), phone_.end(), *from) != phone_.end();
  log_.notice(
      "door: phone came in {} ms after the answer (arrival {}, from an offered address: {}, "
      "same port: {})",
      milliseconds, number, yesNo(fromOffered), yesNo(samePort));
  result(true, milliseconds);

  const std::weak_ptr<PunchDoor> weak = weak_from_this();
  auto onEnd = [weak](PunchedEnd end) {
    if (auto door = weak.lock())
      door->onQueue([end = std::move(end)](PunchDoor& self) { self.sessionEnded(end); });
  };
  if (opener_.kind == Opener::Kind::device)
    server_->acceptPunched(connection, opener_.id, queue_, std::move(onEnd));
  else
    server_->acceptQRDoor(connection, opener_.id, queue_, std::move(onEnd));
}

void PunchDoor::sessionEnded(const PunchedEnd& end) {
  if (shut_) return;
  if (end.loggedIn)
    log_.notice("door: session ended after {} s ({}), most queued {} KB", end.seconds, end.why,
                end.maxQueuedKB);
  else
    log_.notice("door: session turned away or never logged in ({})", end.why);
  finish(std::nullopt);
}

// --- the end ---

void PunchDoor::result(bool reached, std::int64_t milliseconds) {
  PunchCheck check{.reached = reached,
                   .milliseconds = milliseconds,
                   .phoneMapping = phoneMapping_,
                   .macMapping = macMapping_,
                   .at = services_.clock->now()};
  toOwner([handler = onResult, check] {
    if (handler) handler(check);
  });
}

void PunchDoor::finish(std::optional<std::string> reason) {
  if (shut_) return;
  shut_ = true;
  if (reason) log_.notice("door: shut ({})", *reason);
  if (!answered_) answer(std::nullopt, MappingKind::unknown);
  for (const auto& connection : arrivals_) connection->cancel();
  arrivals_.clear();
  if (listener_) listener_->cancel();
  listener_.reset();
  if (readinessDeadline_) readinessDeadline_->cancel();
  if (arrivalDeadline_) arrivalDeadline_->cancel();
  toOwner([handler = onClosed] {
    if (handler) handler();
  });
}

// --- helpers ---

void PunchDoor::forget(const net::ConnectionRef& connection) { std::erase(arrivals_, connection); }

std::int64_t PunchDoor::millisecondsSince(Uptime from) const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now() - from).count() / 1'000'000;
}

Uptime PunchDoor::now() const { return services_.clock->uptime(); }

void PunchDoor::toOwner(std::function<void()> call) const {
  services_.mainQueue->async(std::move(call));
}

void PunchDoor::onQueue(std::function<void(PunchDoor&)> step) {
  queue_->async([weak = weak_from_this(), step = std::move(step)] {
    if (auto door = weak.lock()) step(*door);
  });
}

}  // namespace orva
