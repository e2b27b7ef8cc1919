#pragma once

#include "panel/kit/mac_menu_palette.h"

namespace orva {

// The six looks of the panel's buttons. Callers pick a kind and nothing else, so every button of
// one kind looks the same wherever it sits.
enum class MacButtonKind { primary, chip, chipLoose, wideChip, card, plain };

// What a kind draws: its text, its frame and what it puts around the text. Sizes are logical
// pixels (points).
struct MacButtonLook {
  enum class Decoration { filledCorner, outline, underline };

  double fontSize;
  int fontWeight;  // 600 semibold, 700 bold
  PaletteRole textRole;
  // The text's own width plus the padding; such a button never wraps nor squeezes its text.
  bool hugsText;
  // Also the space a text-hugging button leaves either side of its text.
  double horizontalPadding;
  // Only `wideChip` takes the full width it is given.
  bool fillsWidth;
  double height;
  Decoration decoration;

  static MacButtonLook of(MacButtonKind kind);

  // Dimmed while pressed so the press reads as one; more dimmed, and for good, when disabled.
  static double opacity(bool enabled, bool pressed);

  // Every kind's corner, and the width of the outlines.
  static constexpr double kCornerRadius = 3;
  static constexpr double kOutlineWidth = 1.2;
};

}  // namespace orva
