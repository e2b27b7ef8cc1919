// Every piece of the kit on one sheet, in the light and in the dark palette.
#include <gmock/gmock.h>

#include "kit_canvas.h"
#include "panel/kit/cut_glyph.h"
#include "panel/kit/cut_glyph_view.h"
#include "panel/kit/number_tile.h"
#include "panel/kit/outside_sticker.h"
#include "panel/kit/paper_card.h"
#include "panel/kit/paper_mac_art.h"
#include "panel/kit/paper_phone_tile.h"
#include "panel/kit/pen_check.h"
#include "panel/kit/ticket.h"
#include "panel/kit/top_cut_line.h"
#include "panel/kit/warning_badge.h"

namespace orva::test {
namespace {

// The card spans x 10 to 230 and y 10 to 80, the ticket x 20 to 140 and y 100 to 130. The test
// below samples both at literal points, so moving either rectangle means choosing those points
// again; the computer's sample is taken relative to kMac and follows it.
const QRectF kCard(10, 10, 220, 70);
const QRectF kMac(250, 14, 46, 54);
const QRectF kTicket(20, 100, 120, 30);

KitCanvas sheetIn(ColorScheme scheme) {
  return KitCanvas({scheme, 2}, {320, 200}, [scheme](QPainter& painter, const QRectF&) {
    const auto& palette = MacMenuPalette::forScheme(scheme);
    // Paint order matters here: the card fills the area that the cut line, tiles and sticker are
    // then drawn over, so painting it later would cover them.
    PaperCard(PaperCut::two, &MacMenuPalette::card).paintBehind(painter, kCard, palette);
    TopCutLine(true).paint(painter, QRectF(kCard.left(), kCard.top() + 40, kCard.width(), 30),
                           palette);
    PaperPhoneTile::paint(painter, QRectF(20, 16, 36, 36), palette);
    OutsideSticker::paint(painter, QRectF(70, 19, 30, 30), palette);
    for (int number = 1; number <= 3; ++number) {
      // Numbers 1, 2 and 3 land at x 116, 142 and 168. Each tile is 20 wide, which leaves a gap of
      // 6 and ends the row at 188.
      NumberTile(number).paint(painter, QRectF(90 + 26 * number, 24, 20, 20), palette);
    }
    PaperMacArt(true).paint(painter, kMac, palette);
    Ticket::paintBehind(painter, kTicket, palette);
    Ticket::paintOver(painter, kTicket, palette);
    CutGlyphView(CutGlyph::globe(), 24, &MacMenuPalette::text)
        .paint(painter, {160, 100, 24, 24}, palette);
    CutGlyphView(CutGlyph::phone(), 24, &MacMenuPalette::blue)
        .paint(painter, {190, 100, 24, 24}, palette);
    CutGlyphView(CutGlyph::minus(), 24, &MacMenuPalette::sub)
        .paint(painter, {220, 100, 24, 24}, palette);
    PenCheck(16).paint(painter, {160, 140, 16, 16}, palette);
    WarningBadge(16).paint(painter, {190, 140, 16, 16}, palette);
    PaperCard(PaperCut::three, &MacMenuPalette::paperWarn)
        .paintBehind(painter, {20, 150, 120, 36}, palette);
  });
}

TEST(KitSheetTest, TheSameSheetInBothPalettes) {
  const KitCanvas light = sheetIn(ColorScheme::light);
  const KitCanvas dark = sheetIn(ColorScheme::dark);
  light.save("kit-sheet");
  dark.save("kit-sheet");

  // This point lies past every piece: the computer ends at x 296 and the lowest card at y 186.
  for (const auto* sheet : {&light, &dark}) {
    EXPECT_EQ(sheet->at({316, 196}), sheet->background());
  }
  // (200, 60) is on the card but right of the last tile, which ends at x 188, and below the top of
  // the cut line's area at y 50.
  EXPECT_EQ(light.at({200, 60}), MacMenuPalette::light().card.color());
  EXPECT_EQ(dark.at({200, 60}), MacMenuPalette::dark().card.color());
  EXPECT_EQ(light.at({80, 115}), MacMenuPalette::light().ticket.color());
  EXPECT_EQ(dark.at({80, 115}), MacMenuPalette::dark().ticket.color());
  // The computer's colours are its own: the same on both sheets.
  const QPointF macCase = kMac.topLeft() + QPointF(18, 31);
  EXPECT_EQ(light.at(macCase), QColor(241, 232, 211));
  EXPECT_EQ(dark.at(macCase), light.at(macCase));
}

}  // namespace
}  // namespace orva::test
