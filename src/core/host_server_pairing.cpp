// How the host server gives a logged-in phone a key of its own, and carries out changes to the
// paired-phone list: the desk decides and writes down, the server tells the phones. Everything
// here runs on the server queue.
#include "core/host_server.h"
#include "platform/text/texts.h"

#include <utility>

namespace orva {

namespace {

constexpr const char* kKeychainNotice =
    "Mac 키체인에 저장하지 못해 이 아이폰을 등록하지 못했습니다. 다음에도 비밀번호로 연결됩니다.";
constexpr const char* kPasswordChangedNotice = "Mac의 접속 비밀번호가 바뀌어 연결을 종료합니다.";

std::string limitNotice() {
  return "Mac에 등록된 기기가 " + std::to_string(PairingDesk::kMostPairedPhones) +
         "대라 이 아이폰을 등록하지 못했습니다. Mac 메뉴 막대의 ORVA 아이콘에서 안 쓰는 기기를 "
         "지워 주세요.";
}

const char* qrPairingPlace(HostServer::Entry::Kind kind) {
  switch (kind) {
    case HostServer::Entry::Kind::punched:
    case HostServer::Entry::Kind::wan: return "internet";
    case HostServer::Entry::Kind::qrDoor: return "helper";
    case HostServer::Entry::Kind::lan: break;
  }
  return "home network";
}

}  // namespace

// --- issuing a pairing: the record, the keychain, the listeners, then the phone ---

void HostServer::issuePairing(const HostSessionRef& session, const HelloMessage& hello,
                              const Grant& grant) {
  const bool byTicket = grant.kind == Grant::Kind::ticket;
  const auto pairing = desk_->newPairing(hello.deviceName, hello.installID, byTicket);
  if (const auto* refusal = std::get_if<PairingDesk::Refusal>(&pairing)) {
    switch (*refusal) {
      case PairingDesk::Refusal::storeUnreadable:
        // A password login stays logged in by password; a ticket cannot be turned into a key.
        if (byTicket) giveUpPairing(session, grant, kKeychainNotice);
        return;
      case PairingDesk::Refusal::full:
        if (byTicket) {
          giveUpPairing(session, grant, limitNotice().c_str());
        } else {
          session->sendNotice(limitNotice());
        }
        return;
    }
  }
  const auto& issued = std::get<PairingDesk::Pairing>(pairing);
  desk_->store(issued, [weak = weak_from_this(), session = std::weak_ptr<HostSession>(session),
                        record = issued.record, grant, hello](bool ok) {
    if (auto self = weak.lock()) self->pairingStored(session, record, grant, hello, ok);
  });
}

void HostServer::pairingStored(const std::weak_ptr<HostSession>& weakSession,
                               const PairedDevice& record, const Grant& grant,
                               const HelloMessage& hello, bool ok) {
  const auto session = weakSession.lock();
  const bool byTicket = grant.kind == Grant::Kind::ticket;
  if (!ok) {
    desk_->forget(record.id);
    if (byTicket) {
      giveUpPairing(session, grant, kKeychainNotice);
    } else if (session) {
      session->sendNotice(kKeychainNotice);
    }
    return;
  }
  if (!session || current_ != session || !desk_->isListed(record.id)) {
    const bool removed = !desk_->isListed(record.id);
    desk_->forget(record.id);
    if (byTicket) giveUpPairing(session, grant, removed ? kRemovedNotice : kKeychainNotice);
    return;
  }
  sessions_.notePairedDevice(session->id(), record.id);
  const std::optional<Date> windowEnd = desk_->endWindowForPairing();
  // The phone gets its key only once the local listener offers it.
  lanListener().reload([weak = weak_from_this(), weakSession, record, grant, hello, windowEnd] {
    if (auto self = weak.lock()) self->keyOffered(weakSession, record, grant, hello, windowEnd);
  });
  wanListener().reload();
}

void HostServer::keyOffered(const std::weak_ptr<HostSession>& weakSession,
                            const PairedDevice& record, const Grant& grant,
                            const HelloMessage& hello, std::optional<Date> windowEnd) {
  const auto session = weakSession.lock();
  const bool byTicket = grant.kind == Grant::Kind::ticket;
  if (!session || current_ != session) {
    // The phone left before its key went out: take the record back, and let the window run on.
    if (desk_->isListed(record.id)) {
      desk_->forget(record.id);
      desk_->resumeWindow(windowEnd);
    }
    if (byTicket) {
      desk_->returnTicket(grant.taken);
    } else {
      reloadListeners();
    }
    return;
  }
  if (!desk_->isListed(record.id)) {
    if (byTicket) giveUpPairing(session, grant, kRemovedNotice);
    return;
  }
  session->sendPaired(hostID_, record.id, record.key);
  const std::optional<std::string> key = currentKey_;
  // The owner learns which registered phone the logged-in one now is.
  auto client = connectedClient(*session, hello.deviceName, grant.entry.isOutside());
  if (!byTicket) {
    desk_->closeQR("paired by password");
    sendPlaces(session);
    sendOutsideStatus(session);
    toMain([key, client = std::move(client)](HostServer& self) {
      if (self.onClientChanged) self.onClientChanged(client);
      if (key && self.onLocalPhone) self.onLocalPhone(*key);
      if (self.onPaired) self.onPaired(client.name, false, false);
    });
    return;
  }
  desk_->finishTicket(grant.taken);
  log_.notice("a phone paired by QR ({})", qrPairingPlace(grant.entry.kind));
  toMain([client = std::move(client)](HostServer& self) {
    if (self.onClientChanged) self.onClientChanged(client);
    if (self.onPaired) self.onPaired(client.name, true, client.outside);
  });
}

// A ticket login that gets no key gives the ticket back and is let go with the reason.
void HostServer::giveUpPairing(const HostSessionRef& session, const Grant& grant,
                               const char* notice) {
  desk_->returnTicket(grant.taken);
  if (session) session->close(std::string(notice));
}

// --- changes to the list ---

void HostServer::removeDevices(const std::function<bool(const PairedDevice&)>& matches) {
  const auto removed = desk_->remove(matches, [weak = weak_from_this()](bool ok) {
    auto self = weak.lock();
    if (ok || !self) return;
    self->toMain([](HostServer& server) {
      if (!server.onStatus) return;
      server.onStatus(server.services_.texts.get().lookup(
                          "등록 지우기를 저장하지 못했습니다. Mac을 다시 시작하기 전에 다시 "
                          "지워 주세요."),
                      std::nullopt);
    });
  });
  if (removed.empty()) return;
  const auto knownAsRemoved = [&](const HostSessionRef& session) {
    const auto device = sessions_.deviceOf(session->id());
    return device && removed.contains(*device);
  };
  if (current_ && knownAsRemoved(current_)) current_->close(kRemovedNotice);
  for (const auto& session : sessions_.handshakingSessions()) {
    if (knownAsRemoved(session)) session->close(kRemovedNotice);
  }
}

void HostServer::removeDevice(std::string deviceID) {
  onQueue([deviceID = std::move(deviceID)](HostServer& self) {
    self.removeDevices([&](const PairedDevice& device) { return device.id == deviceID; });
  });
}

void HostServer::removeAllDevices() {
  onQueue([](HostServer& self) { self.removeDevices([](const PairedDevice&) { return true; }); });
}

// The key is derived here, once per change, so no connection ever waits for it.
void HostServer::updatePassword(std::string password) {
  onQueue([password = std::move(password)](HostServer& self) {
    self.desk_->setPasswordKey(self.services_.derivePasswordKey(password));
    if (self.current_) {
      const bool byOldPassword = self.sessions_.isPasswordLogin(self.current_->id());
      if (byOldPassword) self.current_->close(kPasswordChangedNotice);
    }
    self.reloadListeners();
  });
}

}  // namespace orva
