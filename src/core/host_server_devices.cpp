// How the host server gives a newly paired phone its own key, and keeps the list of paired
// phones. Everything here runs on the server queue; the keychain is written on the main queue.
#include "core/host_server.h"
#include "platform/text/texts.h"
#include "protocol/pair_grant.h"

#include <utility>

namespace orva {

namespace {

constexpr std::size_t kMostPairedPhones = 20;

constexpr const char* kKeychainNotice =
    "Mac 키체인에 저장하지 못해 이 아이폰을 등록하지 못했습니다. 다음에도 비밀번호로 연결됩니다.";
constexpr const char* kPasswordChangedNotice = "Mac의 접속 비밀번호가 바뀌어 연결을 종료합니다.";

std::string limitNotice() {
  return "Mac에 등록된 기기가 " + std::to_string(kMostPairedPhones) +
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
  if (storeProblem_) {
    // A password login stays logged in by password; a ticket cannot be turned into a key.
    if (byTicket) giveUpPairing(session, grant, kKeychainNotice);
    return;
  }
  std::vector<std::string> installIDs;
  for (const auto& device : devices_) installIDs.push_back(device.installID);
  const auto replaced = PairGrant::replaces(hello.installID, installIDs, byTicket);
  if (devices_.size() >= kMostPairedPhones && !replaced) {
    if (byTicket) {
      giveUpPairing(session, grant, limitNotice().c_str());
    } else {
      session->sendNotice(limitNotice());
    }
    return;
  }
  if (byTicket && !hello.installID.empty()) {
    for (const auto& installID : installIDs) {
      if (installID != hello.installID) continue;
      log_.notice("QR ticket paired as a new entry (an older pairing of this install stays)");
      break;
    }
  }

  const Date at = now();
  PairedDevice record{
      .id = QBASecurity::randomID(),
      .name = hello.deviceName,
      .installID = hello.installID,
      .key = QBASecurity::randomKey(),
      .pairedAt = at,
      .lastSeen = at,
  };
  const std::optional<std::string> replacedID =
      replaced ? std::optional<std::string>(devices_[*replaced].id) : std::nullopt;
  updateDevices(
      [record, replacedID](std::vector<PairedDevice>& devices) {
        if (replacedID) {
          for (auto& device : devices) {
            if (device.id != *replacedID) continue;
            device = record;  // keeps its place; the old key stops working
            return;
          }
        }
        devices.push_back(record);
      },
      true,
      [weak = weak_from_this(), session = std::weak_ptr<HostSession>(session), record, grant,
       hello](bool ok) {
        if (auto self = weak.lock()) self->pairingStored(session, record, grant, hello, ok);
      });
}

void HostServer::pairingStored(const std::weak_ptr<HostSession>& weakSession,
                               const PairedDevice& record, const Grant& grant,
                               const HelloMessage& hello, bool ok) {
  const auto session = weakSession.lock();
  const bool byTicket = grant.kind == Grant::Kind::ticket;
  if (!ok) {
    forgetDevice(record.id);
    if (byTicket) {
      giveUpPairing(session, grant, kKeychainNotice);
    } else if (session) {
      session->sendNotice(kKeychainNotice);
    }
    return;
  }
  if (!session || current_ != session || !isListed(record.id)) {
    const bool removed = !isListed(record.id);
    forgetDevice(record.id);
    if (byTicket) giveUpPairing(session, grant, removed ? kRemovedNotice : kKeychainNotice);
    return;
  }
  const std::optional<Date> windowEnd = std::exchange(pairingOpenUntil_, std::nullopt);
  if (pairingTimer_) pairingTimer_->cancel();
  pairingTimer_.reset();
  sessions_.notePairedDevice(session->id(), record.id);
  publishPairing();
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
    if (isListed(record.id)) {
      forgetDevice(record.id);
      if (windowEnd && *windowEnd > now()) {
        pairingOpenUntil_ = windowEnd;
        schedulePairingClose();
        publishPairing();
      }
    }
    if (byTicket) {
      returnTicket(grant.taken);
    } else {
      reloadListeners();
    }
    return;
  }
  if (!isListed(record.id)) {
    if (byTicket) giveUpPairing(session, grant, kRemovedNotice);
    return;
  }
  session->sendPaired(hostID_, record.id, record.key);
  const std::optional<std::string> key = currentKey_;
  if (!byTicket) {
    closeQRWindow("paired by password");
    sendPlaces(session);
    sendOutsideStatus(session);
    toMain([key, name = hello.deviceName](HostServer& self) {
      if (key && self.onLocalPhone) self.onLocalPhone(*key);
      if (self.onPaired) self.onPaired(name, false, false);
    });
    return;
  }
  finishTicket(grant.taken);
  log_.notice("a phone paired by QR ({})", qrPairingPlace(grant.entry.kind));
  publishPairing();
  reloadListeners();
  toMain([name = hello.deviceName, outside = grant.entry.isOutside()](HostServer& self) {
    if (self.onPaired) self.onPaired(name, true, outside);
  });
}

// A ticket login that gets no key gives the ticket back and is let go with the reason.
void HostServer::giveUpPairing(const HostSessionRef& session, const Grant& grant,
                               const char* notice) {
  returnTicket(grant.taken);
  if (session) session->close(std::string(notice));
}

bool HostServer::isListed(const std::string& deviceID) const {
  return pairedDevice(deviceID) != nullptr;
}

void HostServer::forgetDevice(const std::string& deviceID) {
  updateDevices(
      [deviceID](std::vector<PairedDevice>& devices) {
        std::erase_if(devices, [&](const PairedDevice& device) { return device.id == deviceID; });
      },
      true, nullptr);
}

// --- the list ---

void HostServer::updateDevices(std::function<void(std::vector<PairedDevice>&)> change, bool persist,
                               std::function<void(bool)> saved) {
  change(devices_);
  publishPairing();
  if (!persist) return;
  toMain([copy = devices_, saved = std::move(saved)](HostServer& self) {
    const bool ok = self.services_.saveDevices(copy);
    self.onQueue([copy, saved, ok](HostServer& server) {
      if (ok) server.seenSaved_ = seen(copy);
      if (saved) saved(ok);
    });
  });
}

void HostServer::removeDevices(const std::function<bool(const PairedDevice&)>& matches) {
  if (storeProblem_) return;
  std::set<std::string> removed;
  for (const auto& device : devices_) {
    if (matches(device)) removed.insert(device.id);
  }
  if (removed.empty()) return;
  updateDevices(
      [&removed](std::vector<PairedDevice>& devices) {
        std::erase_if(devices,
                      [&](const PairedDevice& device) { return removed.contains(device.id); });
      },
      true,
      [weak = weak_from_this()](bool ok) {
        auto self = weak.lock();
        if (ok || !self) return;
        self->toMain([](HostServer& server) {
          if (!server.onStatus) return;
          server.onStatus(Texts::shared().lookup(
                              "등록 지우기를 저장하지 못했습니다. Mac을 다시 시작하기 전에 다시 "
                              "지워 주세요."),
                          std::nullopt);
        });
      });
  reloadListeners();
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
    self.passwordPSK_ = self.services_.derivePasswordKey(password);
    if (self.current_) {
      const bool byOldPassword = self.sessions_.isPasswordLogin(self.current_->id());
      if (byOldPassword) self.current_->close(kPasswordChangedNotice);
    }
    self.reloadListeners();
  });
}

std::map<std::string, Date> HostServer::seen(const std::vector<PairedDevice>& devices) {
  std::map<std::string, Date> seen;
  // Never seen counts as seen long ago (the epoch, so that date arithmetic cannot overflow).
  for (const auto& device : devices) seen[device.id] = device.lastSeen.value_or(Date{});
  return seen;
}

}  // namespace orva
