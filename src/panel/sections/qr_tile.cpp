#include "panel/sections/qr_tile.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "panel/controls/control_fonts.h"
#include "panel/controls/line_box.h"
#include "panel/controls/mac_button.h"
#include "panel/icons/pair_qr_code.h"
#include "panel/kit/ticket.h"
#include "panel/sections/panel_text.h"

namespace orva {
namespace {

constexpr double kCornerRadius = 3;
constexpr double kCoverOpacity = 0.96;

// The tile's shape in a colour of the palette, under whatever the widget holds.
class TileFill final : public QWidget {
 public:
  TileFill(PaletteRole role, double opacity, const PanelLook& look, QWidget* parent)
      : QWidget(parent), role_(role), opacity_(opacity), look_(&look) {}

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, (look_->palette().*role_).color());
  }

 private:
  PaletteRole role_;
  double opacity_;
  const PanelLook* look_;
};

// An empty ticket: the tile's shape tinted, with a dashed edge.
class EmptyTicket final : public QWidget {
 public:
  EmptyTicket(const PanelLook& look, QWidget* parent) : QWidget(parent), look_(&look) {}

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    const QRectF tile(rect());
    Ticket::paintBehind(painter, tile, look_->palette());
    Ticket::paintOver(painter, tile, look_->palette());
  }

 private:
  const PanelLook* look_;
};

PanelText* boldLine(const QString& text, const PanelLook& look) {
  return new PanelText(text, {.font = systemFont(13, 700), .alignment = Qt::AlignHCenter}, look);
}

}  // namespace

QRTile::QRTile(const PanelContext& context, QWidget* parent) : QWidget(parent) {
  setFixedSize(static_cast<int>(kSide), static_cast<int>(kSide));
  auto* stack = new QGridLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  code_ = new PairQRCode(context.qrImages, context.texts.table(), kSide, this);
  stack->addWidget(code_, 0, 0);
  cover_ = cover(context);
  stack->addWidget(cover_, 0, 0);
  emptyTicket_ = emptyTicket(context);
  stack->addWidget(emptyTicket_, 0, 0);
  cover_->setVisible(false);
}

QWidget* QRTile::cover(const PanelContext& context) {
  auto* cover = new TileFill(&MacMenuPalette::card, kCoverOpacity, context.look, this);
  auto* layout = new QVBoxLayout(cover);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new LineBox(18, boldLine(context.text("아이폰이 등록하는 중…"), context.look)),
                    0, Qt::AlignVCenter);
  return cover;
}

QWidget* QRTile::emptyTicket(const PanelContext& context) {
  auto* ticket = new EmptyTicket(context.look, this);
  auto* layout = new QVBoxLayout(ticket);
  layout->setContentsMargins(0, 0, 0, 0);
  expiry_ = new QWidget(ticket);
  auto* column = new QVBoxLayout(expiry_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(new LineBox(18, boldLine(context.text("QR 시간이 지났어요"), context.look)));
  auto* renew =
      new MacButton(context.text("새 QR 만들기"), MacButtonKind::chipLoose, context.look, expiry_);
  QObject::connect(renew, &QAbstractButton::clicked, renew, [&actions = context.actions] {
    if (actions.renewQR) actions.renewQR();
  });
  column->addWidget(renew, 0, Qt::AlignHCenter);
  layout->addWidget(expiry_, 0, Qt::AlignVCenter);
  return ticket;
}

void QRTile::apply(const MacMenuState& state) {
  const bool hasCode = state.qr.has_value();
  if (hasCode) code_->setLink(state.qr->link);
  code_->setVisible(hasCode);
  cover_->setVisible(hasCode && state.qr->inUse);
  emptyTicket_->setVisible(!hasCode);
  expiry_->setVisible(!hasCode && state.qrExpired);
}

}  // namespace orva
