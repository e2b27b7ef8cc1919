/*
 * Lays out the computer drawing, the title over the status line, and the sticker in one row, then
 * keeps them current from snapshots. apply() derives the phase once and takes the dot's colour,
 * the status line, its line limit and the sticker from it; the drawing follows connectedClient
 * instead. The last drawn state of computer and dot is remembered, because setPaint() repaints
 * even when nothing changed.
 */
#include "panel/sections/panel_header.h"

#include <QPainter>

#include "panel/controls/control_fonts.h"
#include "panel/controls/line_box.h"
#include "panel/kit/outside_sticker.h"
#include "panel/kit/paper_mac_art.h"

namespace orva {
namespace {

constexpr double kDotSize = 7;

// True only for an attention phase whose reason is free text; apply() gives such a line more room.
bool showsFreeText(const MenuPhase& phase) {
  const auto* attention = std::get_if<MenuPhase::Attention>(&phase.value);
  return attention != nullptr && attention->reason == MenuPhase::Attention::Reason::text;
}

PaintedPiece::Paint macArt(bool on) {
  return [on](QPainter& painter, const QRectF& frame, const MacMenuPalette& palette) {
    PaperMacArt(on).paint(painter, frame, palette);
  };
}

// The role is a pointer to a palette member, resolved at each paint, so the dot follows a change
// of palette without a new paint function.
PaintedPiece::Paint dot(PaletteRole role) {
  return [role](QPainter& painter, const QRectF& frame, const MacMenuPalette& palette) {
    // An outline would straddle the ellipse's edge and spill out of the small frame, so only the
    // fill is drawn.
    painter.setPen(Qt::NoPen);
    painter.setBrush((palette.*role).color());
    painter.drawEllipse(frame);
  };
}

QWidget* titleText(const PanelContext& context) {
  QFont font = titleFont(20);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
  return new LineBox(23,
                     new PanelText(QStringLiteral("ORVA for Mac"), {.font = font}, context.look));
}

}  // namespace

PanelHeader::PanelHeader(const PanelContext& context, QWidget* parent)
    : context_(&context),
      box_(new PanelBox(
          {.direction = QBoxLayout::LeftToRight, .spacing = 10, .padding = QMargins(4, 0, 4, 1)},
          context.look, parent)),
      mac_(new PaintedPiece(PaperMacArt::frameSize(), macArt(false), context.look)),
      dot_(new PaintedPiece({kDotSize, kDotSize}, dot(&MacMenuPalette::blue), context.look)),
      status_(new PanelText({}, {.font = systemFont(12, 500), .colorRole = &MacMenuPalette::sub},
                            context.look)),
      sticker_(new PaintedPiece(
          OutsideSticker::frameSize(),
          [](QPainter& painter, const QRectF& frame, const MacMenuPalette& palette) {
            OutsideSticker::paint(painter, frame, palette);
          },
          context.look)) {
  auto* statusRow = new QWidget;
  auto* statusLayout = new QHBoxLayout(statusRow);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  statusLayout->setSpacing(6);
  statusLayout->addWidget(dot_, 0, Qt::AlignVCenter);
  statusLayout->addWidget(status_, 1, Qt::AlignVCenter);

  auto* column = new QWidget;
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(0);
  columnLayout->addWidget(titleText(context));
  columnLayout->addWidget(new LineBox(16, statusRow));

  auto& row = box_->content();
  row.addWidget(mac_, 0, Qt::AlignVCenter);
  row.addWidget(column, 1, Qt::AlignVCenter);
  row.addWidget(sticker_, 0, Qt::AlignVCenter);
  // The sticker speaks as one element; the drawing has nothing more to say.
  sticker_->setAccessibleName(context.text("밖에서 연결됨"));
  sticker_->hide();
}

// Green is what remains after the two checks, so any phase other than Attention and Waiting gets
// it, Outside among them.
PaletteRole PanelHeader::dotColor(const MenuPhase& phase) {
  if (std::holds_alternative<MenuPhase::Attention>(phase.value)) return &MacMenuPalette::orange;
  if (std::holds_alternative<MenuPhase::Waiting>(phase.value)) return &MacMenuPalette::blue;
  return &MacMenuPalette::green;
}

void PanelHeader::apply(const MacMenuState& state) {
  const MenuPhase phase = state.phase(context_->texts);
  const bool on = state.connectedClient.has_value();
  if (on != macOn_) {
    macOn_ = on;
    mac_->setPaint(macArt(on));
  }
  const PaletteRole role = dotColor(phase);
  // dotRole_ starts as null, so the first snapshot sets the paint even when the role is the blue
  // the dot was built with.
  if (role != dotRole_) {
    dotRole_ = role;
    dot_->setPaint(dot(role));
  }
  status_->setText(QString::fromStdString(phase.line(context_->texts)));
  // Free text may run to three lines before it is cut; other status lines stay on one.
  status_->setMaxLines(showsFreeText(phase) ? 3 : 1);
  sticker_->setVisible(std::holds_alternative<MenuPhase::Outside>(phase.value));
}

}  // namespace orva
