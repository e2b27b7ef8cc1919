#include "panel/model/mac_menu_state.h"

#include <utility>
#include <variant>

#include "panel/model/address_kinds.h"
#include "platform/overloaded.h"

namespace orva {

MacMenuState::QR MacMenuState::QR::from(const QRLink& link) {
  return QR{link.link, link.until, link.inUse};
}

MacMenuState::JustPaired MacMenuState::JustPaired::from(const ::orva::JustPaired& paired) {
  return JustPaired{paired.name, paired.outsideTurnedOn, paired.at};
}

MacMenuState MacMenuState::from(const HostPublished& host, AppVersion appVersion,
                                MenuBarIconStyle iconStyle, AddressKinds& addressKinds) {
  MacMenuState state;
  state.password = host.password;
  state.hasScreenRecording = host.hasScreenRecording;
  state.hasAccessibility = host.hasAccessibility;
  state.connectedClient = host.connectedClient;
  state.connectedDeviceID = host.connectedDeviceID;
  state.connectedFromOutside = host.connectedFromOutside;
  state.stats = host.stats;
  state.sound = soundFrom(host.sound);
  state.status = host.status;
  state.port = host.port;
  state.addresses = addressKinds.label(host.addresses);
  state.bonjourName = host.bonjourName;
  state.pairing = host.pairing;
  state.launchAtLogin = host.launchAtLogin;
  state.remoteStatus = host.remote.status;
  state.remoteEnabled = host.remote.enabled;
  state.remoteCanEnable = host.remote.canEnable;
  state.remoteOnBattery = host.remote.onBattery;
  state.remotePhoneCheck = host.remote.phoneCheck;
  state.remotePunchCheck = host.remote.punchCheck;
  state.remoteHelper = host.remote.helper;
  state.macName = host.macName;
  state.macSpeakerMuted = host.macSpeakerMuted;
  state.screenFitted = host.screenFitted;
  state.appVersion = std::move(appVersion);
  state.menuBarIconStyle = iconStyle;
  state.passwordTemporary = host.passwordTemporary;
  state.loginItemProblem = host.loginItemProblem;
  state.localNetworkBlocked = host.localNetworkBlocked;
  if (host.qr) state.qr = QR::from(*host.qr);
  state.qrExpired = host.qrExpired;
  if (host.justPaired) state.justPaired = JustPaired::from(*host.justPaired);
  return state;
}

MacMenuState::Sound MacMenuState::soundFrom(PhoneSound sound) {
  switch (sound) {
    case PhoneSound::off: return Sound::off;
    case PhoneSound::toPhone: return Sound::toPhone;
    case PhoneSound::unavailable: return Sound::unavailable;
  }
  return Sound::off;
}

namespace {

std::string currentLine(const UpdaterPublished& updater, const Texts& texts) {
  if (updater.rolledBack) {
    return texts.lookup(
        "새 버전이 이 Mac에서 켜지지 않아 이전 버전으로 되돌렸어요 · 다음 버전이 나오면 다시 "
        "업데이트해요");
  }
  if (updater.updatedFrom) {
    return texts.format("%@에서 업데이트됐어요 · 자동으로 최신 버전을 유지해요",
                        {std::string_view(*updater.updatedFrom)});
  }
  return texts.lookup("자동으로 최신 버전을 유지해요");
}

std::string updaterLine(const UpdaterPublished& updater, const Texts& texts) {
  using Phase = UpdatePhase;
  return std::visit(
      Overloaded{
          [&](const Phase::Off& off) { return updateOffLine(off.reason, texts); },
          // The swap would end the phone's session: it waits for the phone to leave.
          [&](const Phase::Ready& ready) {
            return updater.sessionActive
                       ? texts.format("%@ 준비됨 · 아이폰 연결이 끝나면 바뀌어요",
                                      {std::string_view(ready.title)})
                       : texts.format("새 버전 %@ 준비됨", {std::string_view(ready.title)});
          },
          [&](const Phase::Current&) { return currentLine(updater, texts); },
          [&](const Phase::WaitingForPhones&) {
            return texts.lookup("새 버전이 있어요 · 아이폰 앱이 업데이트되면 바꿀게요");
          },
          [&](const Phase::Downloading&) { return texts.lookup("새 버전을 받는 중…"); },
          [&](const Phase::Installing&) { return texts.lookup("새 버전으로 바꾸는 중…"); },
      },
      updater.phase.value);
}

}  // namespace

MacMenuState::AppVersion MacMenuState::AppVersion::from(const UpdaterPublished& updater,
                                                        std::string title, const Texts& texts) {
  AppVersion version;
  version.title = std::move(title);
  version.line = updaterLine(updater, texts);
  version.phoneIsNewer = updater.phoneIsNewer;
  version.canUpdateNow = std::holds_alternative<UpdatePhase::Ready>(updater.phase.value) &&
                         updater.staged && updater.installFromMenuAllowed;
  return version;
}

// First match wins: a phone from outside outranks everything, and a pairing window outranks a
// missing permission.
MenuPhase MacMenuState::phase(const MenuTexts& texts) const {
  using Reason = MenuPhase::Attention::Reason;
  using Status = RemoteAccessStatus;
  if (connectedClient && connectedFromOutside) return MenuPhase::outside(*connectedClient);
  if (MenuPhase::registering(pairing)) return MenuPhase::waiting(MenuPhase::Waiting::registering);
  if (!hasScreenRecording || !hasAccessibility) return MenuPhase::attention(Reason::permissions);
  if (status != texts.startingStatus() && status != texts.readyStatus()) {
    return MenuPhase::attention(status);
  }
  if (localNetworkBlocked) return MenuPhase::attention(Reason::localNetwork);
  if (pairing.storeProblem) return MenuPhase::attention(Reason::pairingStore);
  if (std::holds_alternative<Status::Problem>(remoteStatus.value)) {
    return MenuPhase::attention(Reason::remoteProblem);
  }
  if (std::holds_alternative<Status::NeedsLocalNetwork>(remoteStatus.value)) {
    return MenuPhase::attention(Reason::localNetwork);
  }
  if (connectedClient) return MenuPhase::connected(*connectedClient);
  if (status == texts.startingStatus()) return MenuPhase::waiting(MenuPhase::Waiting::starting);
  return MenuPhase::waiting(MenuPhase::Waiting::ready);
}

bool MacMenuState::showsQR() const {
  if (pairing.storeProblem) return false;
  return qr.has_value() || qrExpired || pairing.alwaysOpen;
}

std::string title(MacMenuState::Sound sound, const Texts& texts) {
  switch (sound) {
    case MacMenuState::Sound::off: return texts.lookup("꺼짐");
    case MacMenuState::Sound::toPhone: return texts.lookup("아이폰으로");
    case MacMenuState::Sound::unavailable: return texts.lookup("못 가져옴");
  }
  return texts.lookup("꺼짐");
}

}  // namespace orva

std::size_t std::hash<orva::MacMenuState::Address>::operator()(
    const orva::MacMenuState::Address& address) const noexcept {
  const std::size_t text = std::hash<std::string>{}(address.text);
  const std::size_t kind = std::hash<std::optional<std::string>>{}(address.kind);
  return text ^ (kind + 0x9e3779b97f4a7c15ULL + (text << 6) + (text >> 2));
}
