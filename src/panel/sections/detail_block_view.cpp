/*
 * Builds one block of the details from a title row and the content below it, and returns it
 * without a parent for the caller to place.
 */
#include "panel/sections/detail_block_view.h"

#include <QHBoxLayout>

#include "panel/controls/control_fonts.h"
#include "panel/controls/line_box.h"
#include "panel/sections/panel_text.h"

namespace orva {
namespace {

// Applied above and below, so stacked blocks keep 18 between one's content and the next one's
// title, with the cut line in between.
constexpr int kBlockPadding = 9;
constexpr int kBlockSpacing = 6;
constexpr int kTitleRowSpacing = 8;
constexpr double kTitleHeight = 14;

QWidget* sectionTitle(const QString& title, const PanelLook& look) {
  return new LineBox(kTitleHeight,
                     new PanelText(title, {.font = trackedSystemFont(11, 800, 0.22)}, look));
}

}  // namespace

PanelBox* detailBlockView(const QString& title, QWidget* trailing, QWidget* content,
                          const PanelLook& look) {
  auto* block = new PanelBox({.spacing = kBlockSpacing,
                              .padding = QMargins(0, kBlockPadding, 0, kBlockPadding),
                              .cutLine = true},
                             look);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(kTitleRowSpacing);
  // The title takes the spare width, which pushes the trailing control to the row's end.
  titleRow->addWidget(sectionTitle(title, look), 1, Qt::AlignVCenter);
  if (trailing != nullptr) titleRow->addWidget(trailing, 0, Qt::AlignVCenter);
  block->content().addLayout(titleRow);
  block->content().addWidget(content);
  return block;
}

}  // namespace orva
