#pragma once

#include <string>
#include <variant>

#include "core/pairing_state.h"
#include "panel/model/menu_bar_icon_kind.h"
#include "panel/model/menu_texts.h"

namespace orva {

// What the panel's status line says, and the tray icon with it, by priority: a phone from
// outside, then a pairing window, then whatever needs the user, then a phone here, then waiting.
struct MenuPhase {
  struct Outside {
    std::string phone;
    friend bool operator==(const Outside&, const Outside&) = default;
  };

  struct Connected {
    std::string phone;
    friend bool operator==(const Connected&, const Connected&) = default;
  };

  struct Attention {
    enum class Reason { permissions, pairingStore, localNetwork, remoteProblem, text };
    Reason reason = Reason::permissions;
    std::string text;  // the server's status text, for Reason::text only
    friend bool operator==(const Attention&, const Attention&) = default;
  };

  enum class Waiting { registering, starting, ready };

  static MenuPhase outside(std::string phone) { return {Outside{std::move(phone)}}; }
  static MenuPhase connected(std::string phone) { return {Connected{std::move(phone)}}; }
  static MenuPhase attention(Attention::Reason reason) { return {Attention{reason, {}}}; }
  // A status text other than the two normal ones, carried as it came.
  static MenuPhase attention(std::string statusText) {
    return {Attention{Attention::Reason::text, std::move(statusText)}};
  }
  static MenuPhase waiting(Waiting waiting) { return {waiting}; }

  // A pairing window holds pairing open for a new phone: not the lasting openness of a host
  // with no phone paired, and not while the paired-phone store is unreadable.
  static bool registering(const PairingState& pairing);

  // The status line. A status text is shown as it came, never looked up again.
  std::string line(const MenuTexts& texts) const;
  MenuBarIcon::Kind iconKind() const;

  std::variant<Outside, Attention, Connected, Waiting> value;
  friend bool operator==(const MenuPhase&, const MenuPhase&) = default;
};

}  // namespace orva
