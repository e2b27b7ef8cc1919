/*
 * Works out the spare room that brings a font's line up to a wanted pitch.
 */
#include "panel/controls/paragraph_pitch.h"

#include <QFontMetricsF>
#include <algorithm>

#include "panel/controls/control_fonts.h"

namespace orva {

ParagraphPitch ParagraphPitch::of(double fontLineHeight, double lineHeight) {
  // A 15-pixel font line at a pitch of 20 leaves 5; at 14 it leaves 0, not -1.
  return {fontLineHeight, std::max(0.0, lineHeight - fontLineHeight)};
}

ParagraphPitch ParagraphPitch::forSystemFont(double fontSize, double lineHeight) {
  return of(QFontMetricsF(systemFont(fontSize)).lineSpacing(), lineHeight);
}

}  // namespace orva
