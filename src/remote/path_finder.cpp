#include "remote/path_finder.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "nat/punch_identity.h"
#include "nat/punch_policy.h"
#include "platform/check.h"
#include "platform/crypto/secure_random.h"
#include "protocol/pair_link.h"
#include "remote/rendezvous_box.h"

namespace orva {
namespace {

constexpr std::size_t kPathFinderSealNonceSize = 12;

// Our wall clock in whole milliseconds since 1970, never below zero: the phone compares its
// answers' time stamps with its own clock.
std::uint64_t pathFinderMilliseconds(Date now) {
  const auto ms = std::chrono::round<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// How far ahead of ours the phone's clock is, in whole seconds (negative when behind), for the
// log; a time stamp beyond any sensible clock counts as the farthest one.
std::int64_t pathFinderSecondsApart(std::uint64_t theirs, std::uint64_t ours) {
  constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const auto signedTheirs = static_cast<std::int64_t>(std::min(theirs, kMost));
  const auto signedOurs = static_cast<std::int64_t>(std::min(ours, kMost));
  return (signedTheirs - signedOurs) / 1000;
}

// An answer to `offer`, sealed for the phone under a fresh nonce.
std::string pathFinderSealedAnswer(const RendezvousMessage& offer, MappingKind mapping,
                                   std::optional<RemoteEndpoint> endpoint,
                                   const RendezvousKeys& keys, Date now) {
  RendezvousMessage answer;
  answer.kind = RendezvousKind::answer;
  answer.timestamp = pathFinderMilliseconds(now);
  answer.nonce = offer.nonce;
  answer.mapping = mapping;
  answer.flags = 0;
  if (endpoint) answer.candidates.push_back(std::move(*endpoint));
  return RendezvousBox::seal(answer, keys, SecureRandom::bytes(kPathFinderSealNonceSize));
}

HelperRoom pathFinderRoom(const RendezvousLink::State& state) {
  using LinkState = RendezvousLink::State;
  if (const auto* failing = std::get_if<LinkState::Failing>(&state.value)) {
    return HelperRoom::failing(failing->failures, failing->status.has_value());
  }
  if (state.is<LinkState::Ready>()) return HelperRoom::ready();
  return HelperRoom::connecting();
}

}  // namespace

std::shared_ptr<PathFinder> PathFinder::make(std::shared_ptr<RemoteAccessServer> server,
                                             Services services) {
  if (services.transport) {
    check(services.mainQueue != nullptr, "the path finder's links need the main queue");
    check(services.makeDoor != nullptr, "the path finder needs a way to make punch doors");
  }
  if (!services.makeIdentity) {
    services.makeIdentity = [](ByteView secret) { return PunchIdentity::make(secret); };
  }
  return std::shared_ptr<PathFinder>(new PathFinder(std::move(server), std::move(services)));
}

PathFinder::PathFinder(std::shared_ptr<RemoteAccessServer> server, Services services)
    : server_(std::move(server)), services_(std::move(services)) {}

// The links close with the finder; the doors shut on their own deadlines, and their late
// notices find no finder.
PathFinder::~PathFinder() = default;

// --- the owner's calls ---

void PathFinder::update(bool featureOn, bool allowed, const std::vector<PairedDevice>& devices,
                        bool storeProblem) {
  featureOn_ = featureOn;
  if (!storeProblem) {
    std::map<std::string, Bytes> now;
    for (const auto& device : devices) now.emplace(device.id, device.key);  // the first key wins
    for (const auto& [id, key] : known_) {
      if (!now.contains(id)) pairingGone(id, key, featureOn);
    }
    known_ = std::move(now);
  }

  allowed_ = allowed;
  for (auto it = links_.begin(); it != links_.end();) {
    const bool wanted = allowed && std::ranges::any_of(devices, [&](const PairedDevice& device) {
                          return device.id == it->first;
                        });
    if (wanted) {
      ++it;
      continue;
    }
    const auto link = it->second;
    it = links_.erase(it);
    link->stop(RendezvousLink::kNormalClosure);
  }

  if (allowed) {
    for (const auto& device : devices) {
      if (!links_.contains(device.id)) openRoom(device);
    }
  } else {
    // Sessions that came in through a door run on.
    for (const auto& [id, door] : doors_) door->closeIfIdle();
  }
  server_->setPunchOpen(allowed);
  refreshRooms();
  syncTicketRoom();
}

void PathFinder::setTicket(std::optional<Ticket> ticket) {
  if (!ticket) {
    if (!ticketRoom_) return;
    endTicketRoom();
    syncTicketRoom();
    return;
  }
  if (ticketRoom_ && ticketRoom_->generation == ticket->generation) return;
  endTicketRoom();
  ticketRoom_ = TicketRoom{
      .generation = ticket->generation,
      .ticket = ticket->ticket,
      .ticketID = PairLink::ticketID(ticket->ticket),
      .keys = RendezvousKeys(ticket->ticket),
      .link = nullptr,
      .identity = nullptr,
      .replay = {},
      .opened = false,
  };
  syncTicketRoom();
}

void PathFinder::networkChanged() {
  for (const auto& [id, link] : links_) link->reconnectNow();
  for (const auto& [id, door] : doors_) door->closeIfIdle();
  if (ticketRoom_ && ticketRoom_->link) ticketRoom_->link->reconnectNow();
  for (const auto& [key, door] : qrDoors_) door->closeIfIdle();
}

void PathFinder::sleep() {
  allowed_ = false;
  awake_ = false;
  const auto stopping = std::exchange(links_, {});
  for (const auto& [id, link] : stopping) link->stop(RendezvousLink::kGoingAway);
  for (const auto& [id, door] : doors_) door->closeIfIdle();
  server_->setPunchOpen(false);
  refreshRooms();
  syncTicketRoom();
  for (const auto& [key, door] : qrDoors_) door->closeIfIdle();
}

void PathFinder::wake() {
  awake_ = true;
  syncTicketRoom();
}

// --- phone rooms ---

std::shared_ptr<RendezvousLink> PathFinder::makeLink(const RendezvousKeys& keys,
                                                     std::string name) const {
  if (!services_.transport) return nullptr;
  return RendezvousLink::make(keys, services_.base, std::move(name), services_.transport,
                              services_.mainQueue);
}

void PathFinder::openRoom(const PairedDevice& device) {
  // Names count up over the program's life, so a log never mixes two rooms up.
  ++roomNumber_;
  auto link = makeLink(RendezvousKeys(device.key), "room " + std::to_string(roomNumber_));
  if (!link) return;
  // Made once per phone; a phone without one has its offers declined, and the next room tries
  // again.
  if (!identities_.contains(device.id)) {
    if (auto identity = services_.makeIdentity(device.key)) identities_[device.id] = identity;
  }
  const std::weak_ptr<PathFinder> weak = weak_from_this();
  const std::weak_ptr<RendezvousLink> weakLink = link;
  link->onState = [weak](const RendezvousLink::State&) {
    if (auto self = weak.lock()) self->refreshRooms();
  };
  link->onOffer = [weak, weakLink, deviceID = device.id](const std::string& id,
                                                         const std::string& box) {
    auto self = weak.lock();
    auto from = weakLink.lock();
    if (self && from) self->offer(id, box, deviceID, from);
  };
  links_[device.id] = link;
  link->start();
}

void PathFinder::pairingGone(const std::string& deviceID, const Bytes& key, bool featureOn) {
  if (const auto found = links_.find(deviceID); found != links_.end()) {
    const auto link = found->second;
    links_.erase(found);
    link->stop(RendezvousLink::kNormalClosure);
  }
  if (const auto found = doors_.find(deviceID); found != doors_.end()) {
    const auto door = found->second;
    doors_.erase(found);
    retire(door);
    door->close();
  }
  replay_.erase(deviceID);
  identities_.erase(deviceID);
  // With the feature off the server is not contacted at all.
  if (featureOn) {
    if (auto link = makeLink(RendezvousKeys(key), "forgotten room")) forgetRoom(std::move(link));
  }
}

// The link deletes its room on the server and then goes; it gives up within its own limit when
// the server cannot be reached.
void PathFinder::forgetRoom(std::shared_ptr<RendezvousLink> link) {
  const RendezvousLink* key = link.get();
  forgetting_[key] = link;
  const std::weak_ptr<PathFinder> weak = weak_from_this();
  const QueueRef mainQueue = services_.mainQueue;
  // Let go of the link after its own call has returned, never inside it.
  link->forget([weak, key, mainQueue] {
    mainQueue->async([weak, key] {
      if (auto self = weak.lock()) self->forgetting_.erase(key);
    });
  });
}

void PathFinder::refreshRooms() {
  std::vector<HelperRoom> rooms;
  for (const auto& [id, link] : links_) {
    if (link->state().is<RendezvousLink::State::Stopped>()) continue;
    rooms.push_back(pathFinderRoom(link->state()));
  }
  State next = state_;
  next.rooms = summarize(rooms);
  setState(std::move(next));
}

// --- the QR ticket's room ---

void PathFinder::syncTicketRoom() {
  if (!ticketRoom_) return;
  TicketRoom& room = *ticketRoom_;
  if (!awake_) {
    if (room.link) room.link->stop(RendezvousLink::kGoingAway);
    return;
  }
  if (!room.identity) room.identity = services_.makeIdentity(room.ticket);
  if (room.link) {
    room.link->start();
  } else {
    openTicketLink(room);
  }
}

void PathFinder::openTicketLink(TicketRoom& room) {
  auto link = makeLink(room.keys, "QR room");
  if (!link) return;
  const std::weak_ptr<PathFinder> weak = weak_from_this();
  const std::weak_ptr<RendezvousLink> weakLink = link;
  link->onState = [weak, generation = room.generation](const RendezvousLink::State& state) {
    auto self = weak.lock();
    if (!self || !state.is<RendezvousLink::State::Ready>()) return;
    // A link of a ticket that was replaced meanwhile says nothing about the current one.
    if (!self->ticketRoom_ || self->ticketRoom_->generation != generation) return;
    State next = self->state_;
    next.qrRoomReady = generation;
    self->setState(std::move(next));
  };
  link->onOffer = [weak, weakLink](const std::string& id, const std::string& box) {
    auto self = weak.lock();
    auto from = weakLink.lock();
    if (self && from) self->ticketOffer(id, box, from);
  };
  room.link = link;
  room.opened = true;
  link->start();
}

void PathFinder::endTicketRoom() {
  if (!ticketRoom_) return;
  TicketRoom room = std::move(*ticketRoom_);
  ticketRoom_.reset();
  for (const auto& [key, door] : qrDoors_) door->closeIfIdle();
  if (room.link) {
    room.link->onOffer = nullptr;
    room.link->onState = nullptr;
  }
  if (!room.opened) {
    if (room.link) room.link->stop(RendezvousLink::kNormalClosure);
  } else {
    auto link = room.link ? room.link : makeLink(room.keys, "QR room");
    if (link) forgetRoom(std::move(link));
  }
  if (state_.qrRoomReady) {
    State next = state_;
    next.qrRoomReady.reset();
    setState(std::move(next));
  }
}

// --- offers ---

void PathFinder::offer(const std::string& offerID, const std::string& box,
                       const std::string& deviceID, const LinkRef& link) {
  const Uptime receivedAt = services_.clock->uptime();
  if (!allowed_) return;
  if (const auto found = links_.find(deviceID); found == links_.end() || found->second != link) {
    return;
  }
  // The guard keeps what it saw whether or not this offer gets through.
  const auto admitted = admit(offerID, box, link, replay_[deviceID]);
  if (!admitted) return;
  if (otherPhoneDoors(deviceID) >= kMostOtherPhoneDoors) {
    decline(offerID, admitted->offer, link, "busy");
    return;
  }
  const auto identity = identities_.find(deviceID);
  if (identity == identities_.end() || !identity->second) {
    decline(offerID, admitted->offer, link, "no identity");
    return;
  }
  if (const auto previous = doors_.find(deviceID); previous != doors_.end()) {
    const auto replaced = previous->second;
    doors_.erase(previous);
    retire(replaced);
    replaced->close();
  }
  auto door = makeDoor(PunchDoor::Opener::device(deviceID), identity->second, *admitted, offerID,
                       link, receivedAt);
  const std::weak_ptr<PathFinder> weak = weak_from_this();
  door->onClosed = [weak, deviceID, key = door.get()] {
    if (auto self = weak.lock()) self->phoneDoorClosed(deviceID, key);
  };
  doors_[deviceID] = door;
  door->open();
}

void PathFinder::ticketOffer(const std::string& offerID, const std::string& box,
                             const LinkRef& link) {
  const Uptime receivedAt = services_.clock->uptime();
  // Not gated on `allowed_`: pairing by QR code works with access from outside switched off.
  if (!ticketRoom_ || ticketRoom_->link != link) return;
  const auto admitted = admit(offerID, box, link, ticketRoom_->replay);
  if (!admitted) return;
  if (qrDoors_.size() >= kMostQRDoors) {
    decline(offerID, admitted->offer, link, "busy");
    return;
  }
  if (!ticketRoom_->identity) {
    decline(offerID, admitted->offer, link, "no identity");
    return;
  }
  // Earlier QR doors keep running: two phones may be pairing at once.
  auto door = makeDoor(PunchDoor::Opener::qr(ticketRoom_->ticketID), ticketRoom_->identity,
                       *admitted, offerID, link, receivedAt);
  const std::weak_ptr<PathFinder> weak = weak_from_this();
  door->onClosed = [weak, key = door.get()] {
    if (auto self = weak.lock()) self->qrDoorClosed(key);
  };
  qrDoors_[door.get()] = door;
  door->open();
}

std::optional<PathFinder::Admitted> PathFinder::admit(const std::string& offerID,
                                                      const std::string& box, const LinkRef& link,
                                                      ReplayGuard& guard) {
  auto offer = RendezvousBox::open(box, RendezvousKind::offer, link->keys());
  if (!offer) {
    log_.notice("offer dropped (does not open)");
    return std::nullopt;
  }
  const Date now = services_.clock->now();
  switch (guard.admit(*offer, now)) {
    case ReplayGuard::Verdict::replay:
      log_.notice("offer dropped (played again)");
      return std::nullopt;
    case ReplayGuard::Verdict::stale:
      log_.notice("offer from a clock {} s apart",
                  pathFinderSecondsApart(offer->timestamp, pathFinderMilliseconds(now)));
      decline(offerID, *offer, link, "clocks apart");
      return std::nullopt;
    case ReplayGuard::Verdict::fresh: break;
  }
  auto usable = PunchPolicy::usable(offer->candidates);
  log_.notice("offer opened (phone mapping {}, mobile data {}, {} usable address(es))",
              text(offer->mapping), (offer->flags & RendezvousMessage::kMobileData) ? "yes" : "no",
              usable.size());
  if (usable.empty()) {
    decline(offerID, *offer, link, "no public address from the phone");
    return std::nullopt;
  }
  return Admitted{std::move(*offer), std::move(usable)};
}

// The phone always learns that its offer was seen: an empty answer tells it not to wait.
void PathFinder::decline(const std::string& offerID, const RendezvousMessage& offer,
                         const LinkRef& link, std::string_view why) {
  log_.notice("offer declined ({})", why);
  link->sendAnswer(offerID, pathFinderSealedAnswer(offer, MappingKind::unknown, std::nullopt,
                                                   link->keys(), services_.clock->now()));
}

std::shared_ptr<PathFinderDoor> PathFinder::makeDoor(PunchDoor::Opener opener,
                                                     net::CertifiedKeyRef identity,
                                                     const Admitted& admitted,
                                                     const std::string& offerID,
                                                     const LinkRef& link, Uptime receivedAt) {
  auto door = services_.makeDoor(PathFinderDoor::Order{
      .opener = std::move(opener),
      .identity = std::move(identity),
      .phone = admitted.usable,
      .phoneMapping = admitted.offer.mapping,
      .receivedAt = receivedAt,
  });
  const std::weak_ptr<PathFinder> weak = weak_from_this();
  const std::weak_ptr<RendezvousLink> weakLink = link;
  door->onAnswer = [weakLink, offerID, offer = admitted.offer, clock = services_.clock](
                       std::optional<RemoteEndpoint> endpoint, MappingKind mapping) {
    // A link that was let go meanwhile has no phone to tell.
    if (auto to = weakLink.lock()) {
      to->sendAnswer(offerID, pathFinderSealedAnswer(offer, mapping, std::move(endpoint),
                                                     to->keys(), clock->now()));
    }
  };
  door->onResult = [weak](PunchCheck check) {
    if (auto self = weak.lock()) {
      State next = self->state_;
      next.lastDoor = check;
      self->setState(std::move(next));
    }
  };
  return door;
}

void PathFinder::retire(const std::shared_ptr<PathFinderDoor>& door) {
  retired_[door.get()] = door;
  const std::weak_ptr<PathFinder> weak = weak_from_this();
  door->onClosed = [weak, key = door.get()] {
    if (auto self = weak.lock()) self->retired_.erase(key);
  };
}

void PathFinder::phoneDoorClosed(const std::string& deviceID, const PathFinderDoor* door) {
  const auto found = doors_.find(deviceID);
  if (found != doors_.end() && found->second.get() == door) doors_.erase(found);
}

void PathFinder::qrDoorClosed(const PathFinderDoor* door) { qrDoors_.erase(door); }

std::size_t PathFinder::otherPhoneDoors(const std::string& deviceID) const {
  return static_cast<std::size_t>(
      std::ranges::count_if(doors_, [&](const auto& entry) { return entry.first != deviceID; }));
}

void PathFinder::setState(State state) {
  if (state == state_) return;
  state_ = std::move(state);
  if (onChange) onChange(state_);
}

}  // namespace orva
