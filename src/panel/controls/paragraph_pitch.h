#pragma once

namespace orva {

// A fixed line pitch for a paragraph: lines `lineHeight` apart whatever the font's own line
// height, the spare room split between the lines and, half each, above the first and below the
// last. A font taller than the pitch keeps its own line height.
struct ParagraphPitch {
  double fontLineHeight = 0;
  double extra = 0;

  static ParagraphPitch of(double fontLineHeight, double lineHeight);
  // The desktop's interface font at `fontSize` logical pixels, as the text layout spaces it.
  static ParagraphPitch forSystemFont(double fontSize, double lineHeight);

  double pitch() const { return fontLineHeight + extra; }
  double topPadding() const { return extra / 2; }
  // Top of line `index` (from 0) in the paragraph's block.
  double lineTop(int index) const { return topPadding() + index * pitch(); }
  double blockHeight(int lines) const { return lines * pitch(); }
};

}  // namespace orva
