#include "panel/sections/remote_access_row_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "panel/controls/control_fonts.h"
#include "panel/controls/mac_switch.h"
#include "panel/kit/cut_glyph.h"
#include "panel/sections/cut_glyph_paint.h"
#include "panel/sections/painted_piece.h"
#include "panel/sections/panel_text.h"
#include "panel/sections/remote_access_line_view.h"

namespace orva {
namespace {

constexpr int kRemoteRowSpacing = 6;
constexpr int kHeaderSpacing = 8;
constexpr double kGlobeSize = 16;
const QMargins kRowPadding(12, 10, 12, 10);

}  // namespace

RemoteAccessRowView::RemoteAccessRowView(const PanelContext& context,
                                         std::function<void()> showDetails, QWidget* parent)
    : context_(&context),
      showDetails_(std::move(showDetails)),
      box_(
          new PanelBox({.spacing = kRemoteRowSpacing, .padding = kRowPadding, .cut = PaperCut::two},
                       context.look, parent)),
      globe_(new PaintedPiece(QSizeF(kGlobeSize, kGlobeSize),
                              paintCutGlyph(CutGlyph::globe(), kGlobeSize, &MacMenuPalette::text),
                              context.look)),
      title_(new PanelText({}, {.font = systemFont(13, 700)}, context.look)),
      // A switch draws its own label in the regular weight; the card's title is bold, so it
      // stands in front of an unlabelled switch and names it for assistive technology.
      switch_(new MacSwitch({}, context.look, context.mainQueue)),
      lineColumn_(new QVBoxLayout) {
  switch_->onChange([actions = &context.actions](bool on) {
    if (actions->setRemoteEnabled) actions->setRemoteEnabled(on);
  });

  auto* header = new QHBoxLayout;
  header->setSpacing(kHeaderSpacing);
  header->addWidget(globe_, 0, Qt::AlignVCenter);
  header->addWidget(title_, 1, Qt::AlignVCenter);
  header->addWidget(switch_, 0, Qt::AlignVCenter);

  lineColumn_->setContentsMargins(0, 0, 0, 0);
  lineColumn_->setSpacing(kRemoteRowSpacing);

  auto& column = box_->content();
  column.addLayout(header);
  column.addLayout(lineColumn_);
}

void RemoteAccessRowView::apply(const MacMenuState& state) {
  const auto row = RemoteAccessRow::of(state, context_->texts.table());
  const QString title = QString::fromStdString(row.switchTitle);
  title_->setText(title);
  if (switch_->accessibleName() != title) switch_->setAccessibleName(title);
  if (switch_->isOn() != row.isOn) switch_->setOn(row.isOn);
  if (switch_->isEnabled() != row.switchEnabled) switch_->setEnabled(row.switchEnabled);
  lightGlobe(row.isOn);
  box_->setPaper(row.paper == RemoteAccessRow::Paper::warning ? &MacMenuPalette::paperWarn
                                                              : &MacMenuPalette::card);

  for (std::size_t index = 0; index < row.lines.size(); ++index) {
    RemoteAccessLineView* shown = line(index);
    shown->setLine(row.lines[index]);
    shown->setVisible(true);
  }
  for (std::size_t index = row.lines.size(); index < lines_.size(); ++index) {
    lines_[index]->setVisible(false);
  }
}

void RemoteAccessRowView::lightGlobe(bool lit) {
  if (globeLit_ == lit) return;
  globeLit_ = lit;
  globe_->setPaint(paintCutGlyph(CutGlyph::globe(), kGlobeSize,
                                 lit ? &MacMenuPalette::orange : &MacMenuPalette::text));
}

RemoteAccessLineView* RemoteAccessRowView::line(std::size_t index) {
  while (lines_.size() <= index) {
    auto* made = new RemoteAccessLineView(*context_, showDetails_, box_);
    lineColumn_->addWidget(made);
    lines_.push_back(made);
  }
  return lines_[index];
}

}  // namespace orva
