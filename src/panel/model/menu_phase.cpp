#include "panel/model/menu_phase.h"

#include "platform/overloaded.h"

namespace orva {
namespace {

std::string attentionLine(const MenuPhase::Attention& attention, const MenuTexts& texts) {
  using Reason = MenuPhase::Attention::Reason;
  switch (attention.reason) {
    case Reason::permissions: return texts.lookup("권한이 필요합니다");
    case Reason::pairingStore:
    case Reason::remoteProblem: return texts.lookup("확인이 필요합니다");
    case Reason::localNetwork: return texts.lookup("로컬 네트워크 허용이 필요합니다");
    case Reason::text: return attention.text;
  }
  return attention.text;
}

std::string waitingLine(MenuPhase::Waiting waiting, const MenuTexts& texts) {
  switch (waiting) {
    case MenuPhase::Waiting::registering: return texts.lookup("새 아이폰을 기다리는 중");
    case MenuPhase::Waiting::starting: return texts.startingStatus();
    case MenuPhase::Waiting::ready: return texts.lookup("대기 중 · 아이폰에서 이 Mac을 고르세요");
  }
  return texts.readyStatus();
}

}  // namespace

bool MenuPhase::registering(const PairingState& pairing) {
  return pairing.openUntil.has_value() && !pairing.alwaysOpen && !pairing.storeProblem.has_value();
}

std::string MenuPhase::line(const MenuTexts& texts) const {
  return std::visit(Overloaded{
                        [&](const Outside& outside) {
                          return texts.format("%@ 연결됨 · 밖에서",
                                              {std::string_view(outside.phone)});
                        },
                        [&](const Connected& connected) {
                          return texts.format("%@ 연결됨", {std::string_view(connected.phone)});
                        },
                        [&](const Attention& attention) { return attentionLine(attention, texts); },
                        [&](Waiting waiting) { return waitingLine(waiting, texts); },
                    },
                    value);
}

MenuBarIcon::Kind MenuPhase::iconKind() const {
  using Kind = MenuBarIcon::Kind;
  return std::visit(Overloaded{
                        [](const Outside&) { return Kind::outside; },
                        [](const Connected&) { return Kind::connected; },
                        [](const Attention&) { return Kind::attention; },
                        [](Waiting waiting) {
                          return waiting == Waiting::registering ? Kind::registering : Kind::idle;
                        },
                    },
                    value);
}

}  // namespace orva
