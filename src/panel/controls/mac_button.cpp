#include "panel/controls/mac_button.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "panel/controls/control_fonts.h"
#include "panel/controls/opacity_layer.h"

namespace orva {
namespace {

// The ellipsis's dots and the distance between their centres, in parts of the font's size:
// about as wide as the font's own "…", with dots a little heavier than its full stops.
constexpr double kEllipsisDot = 0.22;
constexpr double kEllipsisPitch = 0.46;

}  // namespace

MacButton::MacButton(const QString& label, MacButtonKind kind, const PanelLook& look,
                     QWidget* parent)
    : QAbstractButton(parent), kind_(kind), look_(&look) {
  setText(label);
  setAccessibleName(label);
  const auto buttonLook = MacButtonLook::of(kind);
  setSizePolicy(buttonLook.fillsWidth ? QSizePolicy::Expanding
                : buttonLook.hugsText ? QSizePolicy::Fixed
                                      : QSizePolicy::Preferred,
                QSizePolicy::Fixed);
}

MacButton::MacButton(Symbol symbol, const QString& accessibleName, MacButtonKind kind,
                     const PanelLook& look, QWidget* parent)
    // The text is the sign's plain-text stand-in, for whoever lists what a panel shows.
    : MacButton(QStringLiteral("…"), kind, look, parent) {
  symbol_ = symbol;
  setAccessibleName(accessibleName);
}

QFont MacButton::labelFont() const {
  const auto look = MacButtonLook::of(kind_);
  QFont font = systemFont(look.fontSize, look.fontWeight);
  font.setUnderline(look.decoration == MacButtonLook::Decoration::underline);
  return font;
}

double MacButton::contentWidth() const {
  if (symbol_) {
    const double size = labelFont().pixelSize();
    return (2 * kEllipsisPitch + kEllipsisDot) * size;
  }
  return QFontMetricsF(labelFont()).horizontalAdvance(text());
}

QSize MacButton::sizeHint() const {
  const auto look = MacButtonLook::of(kind_);
  const double width = contentWidth() + 2 * look.horizontalPadding;
  return {static_cast<int>(std::ceil(width)), static_cast<int>(look.height)};
}

void MacButton::paintEvent(QPaintEvent* /*event*/) {
  const auto look = MacButtonLook::of(kind_);
  const auto& palette = look_->palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintDimmed(painter, QRectF(rect()), MacButtonLook::opacity(isEnabled(), isDown()),
              [&](QPainter& layer) {
                paintDecoration(layer, look);
                if (symbol_) {
                  paintSymbol(layer, (palette.*look.textRole).color());
                  return;
                }
                layer.setFont(labelFont());
                layer.setPen((palette.*look.textRole).color());
                // One line always: a narrow wide chip or plain button cuts its text rather than
                // wrapping it.
                layer.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
              });
}

void MacButton::paintSymbol(QPainter& painter, const QColor& color) const {
  const double size = labelFont().pixelSize();
  const double dot = kEllipsisDot * size;
  const double pitch = kEllipsisPitch * size;
  const QPointF centre = QRectF(rect()).center();
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  for (const int step : {-1, 0, 1}) {
    painter.drawEllipse(centre + QPointF(step * pitch, 0), dot / 2, dot / 2);
  }
}

void MacButton::paintDecoration(QPainter& painter, const MacButtonLook& look) const {
  const auto& palette = look_->palette();
  const QRectF frame(rect());
  switch (look.decoration) {
    case MacButtonLook::Decoration::filledCorner: {
      QPainterPath corner;
      corner.addRoundedRect(frame, MacButtonLook::kCornerRadius, MacButtonLook::kCornerRadius);
      painter.fillPath(corner, palette.primaryBg.color());
      break;
    }
    case MacButtonLook::Decoration::outline: {
      // The outline lies inside the edge, so a button is exactly as large as its frame.
      const double inset = MacButtonLook::kOutlineWidth / 2;
      QPen pen(palette.text.color(), MacButtonLook::kOutlineWidth, Qt::SolidLine, Qt::FlatCap,
               Qt::MiterJoin);
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      const double radius = MacButtonLook::kCornerRadius - inset;
      painter.drawRoundedRect(frame.adjusted(inset, inset, -inset, -inset), radius, radius);
      break;
    }
    case MacButtonLook::Decoration::underline: break;  // the font underlines the text
  }
}

}  // namespace orva
