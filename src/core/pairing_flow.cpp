#include "core/pairing_flow.h"

#include <utility>

namespace orva {

namespace {

constexpr const char* kKeychainNotice =
    "Mac 키체인에 저장하지 못해 이 아이폰을 등록하지 못했습니다. 다음에도 비밀번호로 연결됩니다.";

std::string limitNotice() {
  return "Mac에 등록된 기기가 " + std::to_string(PairingDesk::kMostPairedPhones) +
         "대라 이 아이폰을 등록하지 못했습니다. Mac 메뉴 막대의 ORVA 아이콘에서 안 쓰는 기기를 "
         "지워 주세요.";
}

const char* qrPairingPlace(SessionEntry::Kind kind) {
  switch (kind) {
    case SessionEntry::Kind::punched:
    case SessionEntry::Kind::wan: return "internet";
    case SessionEntry::Kind::qrDoor: return "helper";
    case SessionEntry::Kind::lan: break;
  }
  return "home network";
}

}  // namespace

std::shared_ptr<PairingFlow> PairingFlow::make(SerialQueueRef queue, std::shared_ptr<Clock> clock,
                                               std::string hostID,
                                               std::weak_ptr<Delegate> delegate) {
  auto flow = std::shared_ptr<PairingFlow>(
      new PairingFlow(std::move(queue), std::move(clock), std::move(hostID), std::move(delegate)));
  // The desk's hooks hold the flow weakly, so it is made once the flow is shared.
  flow->desk_ = PairingDesk::make(flow->queue_, flow->clock_, flow->deskHooks());
  return flow;
}

PairingFlow::PairingFlow(SerialQueueRef queue, std::shared_ptr<Clock> clock, std::string hostID,
                         std::weak_ptr<Delegate> delegate)
    : queue_(std::move(queue)),
      clock_(std::move(clock)),
      hostID_(std::move(hostID)),
      delegate_(std::move(delegate)) {}

PairingDesk::Hooks PairingFlow::deskHooks() {
  const std::weak_ptr<PairingFlow> weak = weak_from_this();
  const auto withDelegate = [weak](auto call) {
    return [weak, call](auto&&... arguments) {
      auto self = weak.lock();
      if (!self) return;
      if (auto delegate = self->delegate()) call(*delegate, arguments...);
    };
  };
  return PairingDesk::Hooks{
      .changed = withDelegate(
          [](Delegate& delegate, const PairingState& state) { delegate.pairingChanged(state); }),
      .keysChanged = withDelegate([](Delegate& delegate) { delegate.offerNewKeys({}); }),
      .save = withDelegate([](Delegate& delegate, std::vector<PairedDevice>& devices,
                              std::function<void(bool)>& done) {
        delegate.saveDevices(std::move(devices), std::move(done));
      }),
  };
}

std::vector<QBASecurity::PSK> PairingFlow::localKeys() const {
  std::vector<QBASecurity::PSK> keys;
  if (desk_->pairingOpen()) keys.push_back({kPasswordIdentity, desk_->passwordKey()});
  for (auto& key : internetKeys()) keys.push_back(std::move(key));
  return keys;
}

std::vector<QBASecurity::PSK> PairingFlow::internetKeys() const {
  std::vector<QBASecurity::PSK> keys = desk_->ticketKey();
  for (auto& key : desk_->deviceKeys()) keys.push_back(std::move(key));
  return keys;
}

bool PairingFlow::isCurrent(const HostSessionRef& session) const {
  const auto owner = delegate();
  return session && owner && owner->isCurrent(session);
}

// --- the first step: the record ---

void PairingFlow::issue(const HostSessionRef& session, const HelloMessage& hello,
                        const Grant& grant) {
  const bool byTicket = grant.byTicket();
  const auto pairing = desk_->newPairing(hello.deviceName, hello.installID, byTicket);
  if (const auto* refusal = std::get_if<PairingDesk::Refusal>(&pairing)) {
    switch (*refusal) {
      case PairingDesk::Refusal::storeUnreadable:
        // A password login stays logged in by password; a ticket cannot be turned into a key.
        if (byTicket) giveUp(session, grant, kKeychainNotice);
        return;
      case PairingDesk::Refusal::full:
        if (byTicket) {
          giveUp(session, grant, limitNotice().c_str());
        } else {
          session->sendNotice(limitNotice());
        }
        return;
    }
  }
  const auto& issued = std::get<PairingDesk::Pairing>(pairing);
  desk_->store(issued, [weak = weak_from_this(), session = std::weak_ptr<HostSession>(session),
                        record = issued.record, grant, hello](bool ok) {
    if (auto self = weak.lock()) self->stored(session, record, grant, hello, ok);
  });
}

// --- the second step: the keychain took it (or not) ---

void PairingFlow::stored(const std::weak_ptr<HostSession>& weakSession, const PairedDevice& record,
                         const Grant& grant, const HelloMessage& hello, bool ok) {
  const auto session = weakSession.lock();
  const bool byTicket = grant.byTicket();
  if (!ok) {
    desk_->forget(record.id);
    if (byTicket) {
      giveUp(session, grant, kKeychainNotice);
    } else if (session) {
      session->sendNotice(kKeychainNotice);
    }
    return;
  }
  if (!isCurrent(session) || !desk_->isListed(record.id)) {
    const bool removed = !desk_->isListed(record.id);
    desk_->forget(record.id);
    if (byTicket) giveUp(session, grant, removed ? kRemovedNotice : kKeychainNotice);
    return;
  }
  const auto owner = delegate();
  if (!owner) return;
  owner->deviceNoted(session, record.id);
  const std::optional<Date> windowEnd = desk_->endWindowForPairing();
  // The phone gets its key only once the local listener offers it.
  owner->offerNewKeys([weak = weak_from_this(), weakSession, record, grant, hello, windowEnd] {
    if (auto self = weak.lock()) self->keyOffered(weakSession, record, grant, hello, windowEnd);
  });
}

// --- the third step: the listeners offer the key ---

void PairingFlow::keyOffered(const std::weak_ptr<HostSession>& weakSession,
                             const PairedDevice& record, const Grant& grant,
                             const HelloMessage& hello, std::optional<Date> windowEnd) {
  const auto session = weakSession.lock();
  const bool byTicket = grant.byTicket();
  if (!isCurrent(session)) {
    // The phone left before its key went out: take the record back, and let the window run on.
    if (desk_->isListed(record.id)) {
      desk_->forget(record.id);
      desk_->resumeWindow(windowEnd);
    }
    if (byTicket) {
      desk_->returnTicket(grant.taken);
    } else if (auto owner = delegate()) {
      owner->offerNewKeys({});
    }
    return;
  }
  if (!desk_->isListed(record.id)) {
    if (byTicket) giveUp(session, grant, kRemovedNotice);
    return;
  }
  session->sendPaired(hostID_, record.id, record.key);
  if (byTicket) {
    desk_->finishTicket(grant.taken);
    log_.notice("a phone paired by QR ({})", qrPairingPlace(grant.entry.kind));
  } else {
    desk_->closeQR("paired by password");
  }
  if (auto owner = delegate()) owner->paired(session, hello, grant);
}

// A ticket login that gets no key gives the ticket back and is let go with the reason.
void PairingFlow::giveUp(const HostSessionRef& session, const Grant& grant, const char* notice) {
  desk_->returnTicket(grant.taken);
  if (session) session->close(std::string(notice));
}

// --- changes to the list ---

std::set<std::string> PairingFlow::remove(const std::function<bool(const PairedDevice&)>& matches) {
  return desk_->remove(matches, [weak = weak_from_this()](bool ok) {
    auto self = weak.lock();
    if (ok || !self) return;
    if (auto owner = self->delegate()) owner->removalNotSaved();
  });
}

}  // namespace orva
