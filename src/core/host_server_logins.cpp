// How the host server judges a phone's login, counts failed logins and keeps the paired-phone
// list. Everything here runs on the server queue.
#include "core/host_server.h"

namespace orva {

namespace {

// What the phone is told when it is refused, exactly as it shows them.
constexpr const char* kVersionNotice =
    "Mac 앱과 아이폰 앱의 버전이 맞지 않습니다. 두 앱을 같은 버전으로 맞춰 주세요.";
constexpr const char* kOutsideOffNotice = "Mac에서 밖에서 연결을 껐습니다.";
constexpr const char* kFailureNotice = "인증에 실패했습니다.";
constexpr const char* kUnregisteredNotice =
    "이 아이폰은 Mac에 등록되어 있지 않습니다. 다시 연결해 비밀번호를 입력하세요.";
constexpr const char* kPasswordNotice =
    "인증에 실패했습니다. Mac 메뉴 막대의 ORVA 아이콘에서 '새 아이폰 등록'을 누른 뒤 다시 "
    "연결하세요.";
constexpr const char* kUsedQRNotice =
    "이 QR은 이미 썼거나 시간이 지났어요. 컴퓨터에서 새 QR을 띄운 뒤 다시 찍어 주세요.";

// A device that logs in again under the same name within this long is not written back.
constexpr auto kLastSeenWriteInterval = std::chrono::hours(24);

bool provesKey(const Bytes& key, const Bytes& exporter, const Bytes& proof) {
  return QBASecurity::constantTimeEqual(QBASecurity::pairingProof(key, exporter), proof);
}

ByteView textBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// --- verdicts ---

LoginVerdict HostServer::verify(const HelloMessage& hello, const std::optional<Bytes>& exporter,
                                const std::string& remote, const Entry& entry) {
  const auto refuse = [&](const char* notice) {
    noteFailure(remote);
    return LoginVerdict::reject(notice);
  };
  if (!exporter || hello.proof.size() != QBASecurity::kKeySize) return refuse(kVersionNotice);

  switch (entry.kind) {
    case Entry::Kind::qrDoor:
      if (!QBASecurity::constantTimeEqual(textBytes(hello.deviceID), textBytes(entry.id))) {
        return refuse(kFailureNotice);
      }
      return ticketVerdict(hello, *exporter, remote);
    case Entry::Kind::punched:
      if (!punchOpen_) return entryClosedVerdict();
      if (hello.deviceID != entry.id) return refuse(kFailureNotice);
      return keyVerdict(hello, *exporter, remote, entry);
    case Entry::Kind::wan:
      if (!wanOpen_) return entryClosedVerdict();
      [[fallthrough]];
    case Entry::Kind::lan:
      // A phone that scanned an earlier code names that ticket's id; it learns the code is spent
      // rather than that it is unknown.
      if (!hello.deviceID.empty() && qr_.names(hello.deviceID)) {
        return ticketVerdict(hello, *exporter, remote);
      }
      return keyVerdict(hello, *exporter, remote, entry);
  }
  return LoginVerdict::reject(kFailureNotice);
}

// A closed way in is the host's choice, not the phone's fault: nothing is counted.
LoginVerdict HostServer::entryClosedVerdict() const {
  return LoginVerdict::reject(wanTurnedOff_ ? kOutsideOffNotice : "");
}

LoginVerdict HostServer::keyVerdict(const HelloMessage& hello, const Bytes& exporter,
                                    const std::string& remote, const Entry& entry) {
  if (!hello.deviceID.empty()) {
    const PairedDevice* device = pairedDevice(hello.deviceID);
    if (!device || !provesKey(device->key, exporter, hello.proof)) {
      noteFailure(remote);
      return LoginVerdict::reject(kUnregisteredNotice);
    }
    noteDeviceLogin(*device, hello);
    return LoginVerdict::device(hello.deviceID);
  }
  // The password pairs new phones only from the local network.
  if (entry.kind != Entry::Kind::lan) {
    noteFailure(remote);
    return LoginVerdict::reject(kFailureNotice);
  }
  if (pairingOpen() && provesKey(passwordPSK_, exporter, hello.proof)) {
    return LoginVerdict::password();
  }
  noteFailure(remote);
  return LoginVerdict::reject(kPasswordNotice);
}

LoginVerdict HostServer::ticketVerdict(const HelloMessage& hello, const Bytes& exporter,
                                       const std::string& remote) {
  const ContinuousTime now = continuousNow();
  const auto& open = qr_.current();
  if (open && !open->lent && now < open->until &&
      QBASecurity::constantTimeEqual(textBytes(open->id), textBytes(hello.deviceID))) {
    if (!provesKey(open->key, exporter, hello.proof)) {
      noteFailure(remote);
      return LoginVerdict::reject(kFailureNotice);
    }
    if (const auto taken = qr_.take(hello.deviceID, now)) {
      // A lent ticket is no longer offered to anyone else.
      reloadListeners();
      publishPairing();
      return LoginVerdict::ticket(*taken);
    }
  }
  log_.notice("QR ticket refused (used, replaced or timed out)");
  return LoginVerdict::reject(kUsedQRNotice);
}

bool HostServer::proves(const HelloMessage& hello, const std::optional<Bytes>& exporter,
                        const Entry& entry) const {
  if (!exporter || hello.proof.size() != QBASecurity::kKeySize || hello.deviceID.empty()) {
    return false;
  }
  switch (entry.kind) {
    case Entry::Kind::qrDoor: {
      if (hello.deviceID != entry.id) return false;
      const auto& open = qr_.current();
      return open && !open->lent && continuousNow() < open->until &&
             QBASecurity::constantTimeEqual(textBytes(open->id), textBytes(entry.id)) &&
             provesKey(open->key, *exporter, hello.proof);
    }
    case Entry::Kind::punched:
      if (hello.deviceID != entry.id) return false;
      return provesDevice(hello, *exporter);
    case Entry::Kind::lan:
    case Entry::Kind::wan: return provesDevice(hello, *exporter);
  }
  return false;
}

bool HostServer::provesDevice(const HelloMessage& hello, const Bytes& exporter) const {
  const PairedDevice* device = pairedDevice(hello.deviceID);
  return device && provesKey(device->key, exporter, hello.proof);
}

const PairedDevice* HostServer::pairedDevice(const std::string& id) const {
  const auto found = std::find_if(devices_.begin(), devices_.end(),
                                  [&](const PairedDevice& device) { return device.id == id; });
  return found == devices_.end() ? nullptr : &*found;
}

// The keychain is written at most once a day per phone, unless the phone's name changed.
void HostServer::noteDeviceLogin(const PairedDevice& device, const HelloMessage& hello) {
  const bool nameUnchanged = device.name == hello.deviceName;
  const auto saved = seenSaved_.find(device.id);
  const Date at = now();
  const bool persist =
      !(nameUnchanged && saved != seenSaved_.end() && at - saved->second < kLastSeenWriteInterval);
  updateDevices(
      [id = device.id, name = hello.deviceName, at](std::vector<PairedDevice>& devices) {
        for (auto& listed : devices) {
          if (listed.id != id) continue;
          listed.lastSeen = at;
          listed.name = name;
          return;
        }
      },
      persist, nullptr);
}

// --- the failed-login throttle ---

void HostServer::noteFailure(const std::string& limitKey) {
  failures_.noteFailure(limitKey, uptimeSeconds());
}

bool HostServer::isBlocked(const std::string& limitKey) {
  return failures_.isBlocked(limitKey, uptimeSeconds());
}

std::vector<QBASecurity::PSK> HostServer::deviceKeys() const {
  std::vector<QBASecurity::PSK> keys;
  keys.reserve(devices_.size());
  for (const auto& device : devices_) keys.push_back({"qba-d:" + device.id, device.key});
  return keys;
}

}  // namespace orva
