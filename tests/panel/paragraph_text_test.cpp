/*
 * Renders paragraphs offscreen and measures from the pixels that their lines lie a fixed height
 * apart; wrapping, fonts too tall for the line height and the centring box are checked by geometry
 * alone. The pixel test paints a widget on a sheet, groups its inked rows into runs and compares
 * the runs with the line height times the device pixel ratio.
 */
#include <gmock/gmock.h>

#include <QFontMetricsF>
#include <QVBoxLayout>
#include <vector>

#include "panel/controls/control_fonts.h"
#include "panel/controls/line_box.h"
#include "panel/controls/paragraph_text.h"
#include "widget_render.h"

namespace orva {
namespace {

using test::Sheet;

// The device rows that hold ink, grouped into runs: one run per line of text.
struct InkRun {
  int top;
  int bottom;
};

// Scans from the top and counts a row as ink once one pixel differs from the background by more
// than 40, so faint antialiasing does not widen a run. Inked rows 3 to 8 give {3, 8}: both ends
// are inclusive. A blank image gives no runs.
std::vector<InkRun> inkRuns(const QImage& image, const QColor& background) {
  std::vector<InkRun> runs;
  bool inRun = false;
  for (int y = 0; y < image.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < image.width() && !ink; ++x) {
      ink = test::channelDistance(image.pixelColor(x, y), background) > 40;
    }
    if (ink && !inRun) runs.push_back({y, y});
    if (ink) runs.back().bottom = y;
    inRun = ink;
  }
  return runs;
}

struct PitchCase {
  double fontSize;
  double lineHeight;
  int devicePixelRatio;
};

class ParagraphPitchRenderTest : public testing::TestWithParam<PitchCase> {};

// Both lines hold the same glyphs, so their ink lies exactly one pitch apart: the baselines do.
TEST_P(ParagraphPitchRenderTest, LinesLieExactlyTheLineHeightApart) {
  const auto [fontSize, lineHeight, ratio] = GetParam();
  PanelLook look(ColorScheme::light);
  ParagraphText paragraph("연결 대기 중\n연결 대기 중", {fontSize, lineHeight}, look);
  ASSERT_LT(QFontMetricsF(systemFont(fontSize)).lineSpacing(), lineHeight)
      << "the pinned font must leave room to spread";
  paragraph.resize(200, paragraph.heightForWidth(200));
  EXPECT_EQ(paragraph.height(), 2 * lineHeight);

  const Sheet sheet{ColorScheme::light, ratio};
  const QImage image = test::renderWidget(paragraph, sheet);
  test::saveRender(
      image, "paragraph_" + std::to_string(int(fontSize)) + "_" + std::to_string(int(lineHeight)),
      sheet);
  const auto runs = inkRuns(image, sheet.palette().bg.color());
  ASSERT_EQ(runs.size(), 2u);
  // Layout units times the ratio are device rows: a line height of 15 at ratio 2 puts the tops 30
  // rows apart.
  EXPECT_EQ(runs[1].top - runs[0].top, lineHeight * ratio);
  EXPECT_EQ(runs[1].bottom - runs[0].bottom, lineHeight * ratio);
  // Half the spare room above the first line: the ink starts below it.
  const auto pitch = paragraph.pitch();
  EXPECT_GT(pitch.extra, 0);
  EXPECT_GE(runs[0].top, pitch.topPadding() * ratio);
}

INSTANTIATE_TEST_SUITE_P(SmallAndBody, ParagraphPitchRenderTest,
                         testing::Values(PitchCase{11, 15, 1}, PitchCase{11, 15, 2},
                                         PitchCase{12, 17, 1}, PitchCase{12, 17, 2}));

TEST(ParagraphTextTest, AFontTallerThanTheLineHeightKeepsItsOwnSpacing) {
  PanelLook look(ColorScheme::light);
  ParagraphText paragraph("가나\n가나", {20, 15}, look);
  const double own = QFontMetricsF(systemFont(20)).lineSpacing();
  ASSERT_GT(own, 15);
  // The extra stops at zero instead of going negative, so the lines are not squeezed together and
  // the second starts one natural spacing down.
  EXPECT_EQ(paragraph.pitch().extra, 0);
  const auto tops = paragraph.lineTops(300);
  ASSERT_EQ(tops.size(), 2u);
  EXPECT_DOUBLE_EQ(tops[0], 0);
  EXPECT_DOUBLE_EQ(tops[1], own);
}

TEST(ParagraphTextTest, WrapsToItsWidthAndGrowsByWholeLines) {
  PanelLook look(ColorScheme::light);
  ParagraphText paragraph(
      "아이폰에서 이 컴퓨터를 고르면 바로 연결됩니다. 처음 한 번만 등록하면 됩니다.", {12, 17},
      look);
  const int wide = paragraph.heightForWidth(2000);
  const int narrow = paragraph.heightForWidth(120);
  EXPECT_EQ(wide, 17);
  EXPECT_GT(narrow, wide);
  EXPECT_EQ(narrow % 17, 0);
}

TEST(LineBoxTest, IsAtLeastItsHeightWithTheContentCentred) {
  auto* content = new QWidget;
  content->setFixedHeight(10);
  LineBox box(22, content);
  box.resize(100, box.minimumSizeHint().height());
  // Showing the box runs its layout, which places the content before its geometry is read.
  box.show();
  EXPECT_EQ(box.height(), 22);
  // (22 - 10) / 2 = 6 above the content, and as much below.
  EXPECT_EQ(content->geometry().top(), 6);

  auto* tall = new QWidget;
  tall->setFixedHeight(30);
  LineBox grown(22, tall);
  EXPECT_EQ(grown.minimumSizeHint().height(), 30);
}

}  // namespace
}  // namespace orva
