/*
 * Gives the menu tests readable failure output for a MenuPhase and one shared pair of text tables,
 * so that expectations and the code under test look texts up in the same place.
 */
#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <string>

#include "panel/model/menu_phase.h"
#include "platform/text/texts.h"

namespace orva {

// Must stay in the namespace of MenuPhase, where googletest finds it by argument-dependent lookup.
inline void PrintTo(const MenuPhase& phase, std::ostream* out) {
  using Reason = MenuPhase::Attention::Reason;
  if (const auto* outside = std::get_if<MenuPhase::Outside>(&phase.value)) {
    *out << "outside(" << outside->phone << ")";
  } else if (const auto* connected = std::get_if<MenuPhase::Connected>(&phase.value)) {
    *out << "connected(" << connected->phone << ")";
  } else if (const auto* attention = std::get_if<MenuPhase::Attention>(&phase.value)) {
    // Indexed by the enumerator's value, so the order must match Reason.
    constexpr const char* kReasons[] = {"permissions", "pairingStore", "localNetwork",
                                        "remoteProblem", "text"};
    *out << "attention(" << kReasons[static_cast<int>(attention->reason)];
    if (attention->reason == Reason::text) *out << ": " << attention->text;
    *out << ")";
  } else {
    constexpr const char* kWaiting[] = {"registering", "starting", "ready"};
    *out << "waiting(" << kWaiting[static_cast<int>(std::get<MenuPhase::Waiting>(phase.value))]
         << ")";
  }
}

namespace test {

// The program's own tables: Korean as written (no table at all), and English as it ships in the
// resources.
enum class Language { korean, english };

// Both tables are built on the first call, whichever language is asked for, and the references
// stay valid for later calls.
inline const Texts& textsIn(Language language) {
  static const Texts korean;
  static const Texts english = Texts::load(ORVA_RESOURCES_DIR, "en");
  return language == Language::korean ? korean : english;
}

inline std::string nameOf(Language language) {
  return language == Language::korean ? "Korean" : "English";
}

}  // namespace test
}  // namespace orva
