#pragma once

#include <QWidget>
#include <functional>

#include "panel/kit/mac_menu_palette.h"
#include "panel/kit/panel_look.h"

namespace orva {

// One of the kit's drawings as a widget of its frame's size: badges, tiles, stickers, dots.
class PaintedPiece final : public QWidget {
 public:
  using Paint =
      std::function<void(QPainter& painter, const QRectF& frame, const MacMenuPalette& palette)>;

  // `look` must outlive the piece.
  PaintedPiece(QSizeF frame, Paint paint, const PanelLook& look, QWidget* parent = nullptr);

  // Draws something else in the same frame.
  void setPaint(Paint paint);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSizeF frame_;
  Paint paint_;
  const PanelLook* look_;
};

}  // namespace orva
