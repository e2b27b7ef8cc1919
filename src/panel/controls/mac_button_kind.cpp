/*
 * Turns a button kind into its fixed drawing values, and a button's state into an opacity. The
 * text colour is kept as a pointer to a palette member, so a look holds no colour itself.
 */
#include "panel/controls/mac_button_kind.h"

namespace orva {
namespace {

constexpr int kSemibold = 600;
constexpr int kBold = 700;

// The three outlined kinds that hug their text differ only in size and padding.
MacButtonLook stamped(double height, double padding, double fontSize) {
  // The values go by position, so they must follow the struct's field order.
  return {fontSize,
          kSemibold,
          &MacMenuPalette::text,
          true,
          padding,
          false,
          height,
          MacButtonLook::Decoration::outline};
}

}  // namespace

MacButtonLook MacButtonLook::of(MacButtonKind kind) {
  switch (kind) {
    case MacButtonKind::primary:
      return {12, kBold, &MacMenuPalette::primaryFg, true, 12, false, 26, Decoration::filledCorner};
    case MacButtonKind::chip: return stamped(24, 8, 12);
    case MacButtonKind::chipLoose: return stamped(24, 10, 12);
    case MacButtonKind::wideChip:
      return {13, kSemibold, &MacMenuPalette::text, false, 0, true, 28, Decoration::outline};
    case MacButtonKind::card: return stamped(26, 14, 13);
    case MacButtonKind::plain:
      return {11, kSemibold, &MacMenuPalette::text, false, 2, false, 22, Decoration::underline};
  }
  // Reached only by a value outside the enumerators, such as a cast integer, which then looks like
  // a chip.
  return stamped(24, 8, 12);
}

double MacButtonLook::opacity(bool enabled, bool pressed) {
  if (!enabled) return 0.4;
  return pressed ? 0.6 : 1.0;
}

}  // namespace orva
