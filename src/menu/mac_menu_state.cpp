#include "menu/mac_menu_state.h"

#include <variant>

namespace orva {

MacMenuState::QR MacMenuState::QR::from(const QRLink& link) {
  return QR{link.link, link.until, link.inUse};
}

MacMenuState::JustPaired MacMenuState::JustPaired::from(const ::orva::JustPaired& paired) {
  return JustPaired{paired.name, paired.outsideTurnedOn, paired.at};
}

MacMenuState::Sound MacMenuState::soundFrom(PhoneSound sound) {
  switch (sound) {
    case PhoneSound::off: return Sound::off;
    case PhoneSound::toPhone: return Sound::toPhone;
    case PhoneSound::unavailable: return Sound::unavailable;
  }
  return Sound::off;
}

// First match wins: a phone from outside outranks everything, and a pairing window outranks a
// missing permission.
MenuPhase MacMenuState::phase(const MenuTexts& texts) const {
  using Reason = MenuPhase::Attention::Reason;
  using Status = RemoteAccessController::Status;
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
