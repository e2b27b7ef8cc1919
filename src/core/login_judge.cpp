#include "core/login_judge.h"

#include "protocol/qba_security.h"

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

bool provesKey(const Bytes& key, const Bytes& exporter, const Bytes& proof) {
  return QBASecurity::constantTimeEqual(QBASecurity::pairingProof(key, exporter), proof);
}

ByteView textBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool sameID(const std::string& a, const std::string& b) {
  return QBASecurity::constantTimeEqual(textBytes(a), textBytes(b));
}

}  // namespace

LoginJudge::LoginJudge(PairingDesk& desk, const OutsideRelay& relay, std::shared_ptr<Clock> clock)
    : desk_(desk), relay_(relay), clock_(std::move(clock)) {}

LoginVerdict LoginJudge::verify(const HelloMessage& hello, const std::optional<Bytes>& exporter,
                                const std::string& limitKey, const SessionEntry& entry) {
  const auto refuse = [&](const char* notice) {
    noteFailure(limitKey);
    return LoginVerdict::reject(notice);
  };
  if (!exporter || hello.proof.size() != QBASecurity::kKeySize) return refuse(kVersionNotice);

  switch (entry.kind) {
    case SessionEntry::Kind::qrDoor:
      if (!sameID(hello.deviceID, entry.id)) return refuse(kFailureNotice);
      return ticketVerdict(hello, *exporter, limitKey);
    case SessionEntry::Kind::punched:
      if (!relay_.punchOpen()) return entryClosedVerdict();
      if (hello.deviceID != entry.id) return refuse(kFailureNotice);
      return keyVerdict(hello, *exporter, limitKey, entry);
    case SessionEntry::Kind::wan:
      if (!relay_.internetOpen()) return entryClosedVerdict();
      [[fallthrough]];
    case SessionEntry::Kind::lan:
      // A phone that scanned an earlier code names that ticket's id; it learns the code is spent
      // rather than that it is unknown.
      if (!hello.deviceID.empty() && desk_.qr().names(hello.deviceID)) {
        return ticketVerdict(hello, *exporter, limitKey);
      }
      return keyVerdict(hello, *exporter, limitKey, entry);
  }
  return LoginVerdict::reject(kFailureNotice);
}

// A closed way in is the host's choice, not the phone's fault: nothing is counted.
LoginVerdict LoginJudge::entryClosedVerdict() const {
  return LoginVerdict::reject(relay_.switchedOff() ? kOutsideOffNotice : "");
}

LoginVerdict LoginJudge::keyVerdict(const HelloMessage& hello, const Bytes& exporter,
                                    const std::string& limitKey, const SessionEntry& entry) {
  if (!hello.deviceID.empty()) {
    const PairedDevice* device = desk_.device(hello.deviceID);
    if (!device || !provesKey(device->key, exporter, hello.proof)) {
      noteFailure(limitKey);
      return LoginVerdict::reject(kUnregisteredNotice);
    }
    desk_.noteLogin(*device, hello.deviceName);
    return LoginVerdict::device(hello.deviceID);
  }
  // The password pairs new phones only from the local network.
  if (entry.kind != SessionEntry::Kind::lan) {
    noteFailure(limitKey);
    return LoginVerdict::reject(kFailureNotice);
  }
  if (desk_.pairingOpen() && provesKey(desk_.passwordKey(), exporter, hello.proof)) {
    return LoginVerdict::password();
  }
  noteFailure(limitKey);
  return LoginVerdict::reject(kPasswordNotice);
}

LoginVerdict LoginJudge::ticketVerdict(const HelloMessage& hello, const Bytes& exporter,
                                       const std::string& limitKey) {
  const auto* open = desk_.liveQR();
  if (open && !open->lent && sameID(open->id, hello.deviceID)) {
    if (!provesKey(open->key, exporter, hello.proof)) {
      noteFailure(limitKey);
      return LoginVerdict::reject(kFailureNotice);
    }
    if (const auto taken = desk_.takeTicket(hello.deviceID)) return LoginVerdict::ticket(*taken);
  }
  log_.notice("QR ticket refused (used, replaced or timed out)");
  return LoginVerdict::reject(kUsedQRNotice);
}

bool LoginJudge::proves(const HelloMessage& hello, const std::optional<Bytes>& exporter,
                        const SessionEntry& entry) const {
  if (!exporter || hello.proof.size() != QBASecurity::kKeySize || hello.deviceID.empty()) {
    return false;
  }
  switch (entry.kind) {
    case SessionEntry::Kind::qrDoor: {
      if (hello.deviceID != entry.id) return false;
      const auto* open = desk_.liveQR();
      return open && !open->lent && sameID(open->id, entry.id) &&
             provesKey(open->key, *exporter, hello.proof);
    }
    case SessionEntry::Kind::punched:
      if (hello.deviceID != entry.id) return false;
      return provesDevice(hello, *exporter);
    case SessionEntry::Kind::lan:
    case SessionEntry::Kind::wan: return provesDevice(hello, *exporter);
  }
  return false;
}

bool LoginJudge::provesDevice(const HelloMessage& hello, const Bytes& exporter) const {
  const PairedDevice* device = desk_.device(hello.deviceID);
  return device && provesKey(device->key, exporter, hello.proof);
}

void LoginJudge::noteFailure(const std::string& limitKey) {
  failures_.noteFailure(limitKey, uptimeSeconds());
}

bool LoginJudge::isBlocked(const std::string& limitKey) {
  return failures_.isBlocked(limitKey, uptimeSeconds());
}

double LoginJudge::uptimeSeconds() const {
  return std::chrono::duration<double>(clock_->uptime().time_since_epoch()).count();
}

}  // namespace orva
