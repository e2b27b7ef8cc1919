/*
 * Draws a number on a small tilted paper tile. The number picks a look, meaning two palette roles
 * and an angle; the tile shape, the font and the cap height are each worked out once on first use
 * and then shared by all tiles. The first use needs a running QGuiApplication, because it queries
 * the font database.
 */
#include "panel/kit/number_tile.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>
#include <array>

#include "panel/kit/paper_shape.h"
#include "panel/kit/piece_frame.h"

namespace orva {
namespace {

// The fallback cap height below belongs to this size, so the two have to change together.
constexpr int kDigitPixelSize = 13;
// Rockwell's cap height at that size, kept for machines without it.
constexpr double kRockwellCapHeight = 9;

const std::array<NumberTile::Look, 3> kLooks{{
    {&MacMenuPalette::primaryBg, &MacMenuPalette::primaryFg, -5},
    {&MacMenuPalette::tileBlue, &MacMenuPalette::onTileBlue, 4},
    {&MacMenuPalette::tilePink, &MacMenuPalette::onTilePink, -3},
}};

const PaperShape& tileShape() {
  static const PaperShape shape(
      {{0.05, 0, 0.09, 0}, {0.97, 0, 0, 0}, {1, 0, 0.93, 0}, {0, 0, 1, 0}});
  return shape;
}

struct DigitFace {
  QFont font;
  bool rockwell = false;
};

// Rockwell Bold Italic when the machine has it (fontconfig knows it by its PostScript name or its
// family), else the desktop's serif in the same style.
const DigitFace& digitFace() {
  // Bold and italic are set whichever family was chosen, so the plain family name and the serif
  // fallback get the same style.
  static const DigitFace face = [] {
    DigitFace chosen;
    for (const QString& family :
         {QStringLiteral("Rockwell-BoldItalic"), QStringLiteral("Rockwell")}) {
      if (QFontDatabase::hasFamily(family)) {
        chosen.font.setFamily(family);
        chosen.rockwell = true;
        break;
      }
    }
    if (!chosen.rockwell) {
      chosen.font.setFamily(QStringLiteral("serif"));
      chosen.font.setStyleHint(QFont::Serif);
    }
    chosen.font.setBold(true);
    chosen.font.setItalic(true);
    chosen.font.setPixelSize(kDigitPixelSize);
    return chosen;
  }();
  return face;
}

}  // namespace

NumberTile::Look NumberTile::lookFor(int number) {
  // Numbers below 2 take the first look. Without this guard, 0 would give -1 % 3 = -1, which
  // becomes a huge index once cast. From there the looks repeat: 2 gives index 1, 3 gives 2 and 4
  // gives 0 again.
  if (number < 2) return kLooks[0];
  return kLooks[static_cast<std::size_t>((number - 1) % 3)];
}

const QFont& NumberTile::digitFont() { return digitFace().font; }

double NumberTile::digitCapHeight() {
  static const double height =
      digitFace().rockwell ? QFontMetricsF(digitFace().font).capHeight() : kRockwellCapHeight;
  return height;
}

void NumberTile::paint(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette) const {
  const Look look = lookFor(number_);
  const QRectF frame = piece_frame::centred(rect, frameSize());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The rotation comes before both the paper and the digits are drawn, so they tilt together.
  piece_frame::rotateAboutCentre(painter, frame, look.angle);

  painter.setPen(Qt::NoPen);
  painter.setBrush((palette.*look.paper).color());
  painter.drawPath(tileShape().pathIn(frame));

  // The digit's caps are centred on the tile, whatever the face's ascent and descent.
  const QString digits = QString::number(number_);
  const QFontMetricsF metrics(digitFont());
  const QPointF centre = frame.center();
  // y grows downwards, so the baseline lies half a cap height below the centre: 4.5 pixels for
  // caps of 9.
  const QPointF baseline(centre.x() - metrics.horizontalAdvance(digits) / 2,
                         centre.y() + digitCapHeight() / 2);
  painter.setFont(digitFont());
  painter.setPen((palette.*look.ink).color());
  painter.drawText(baseline, digits);
  painter.restore();
}

}  // namespace orva
