#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include "panel/kit/mac_menu_palette.h"
#include "panel/kit/panel_look.h"

namespace orva {

// One line of text with tabular digits, centred in a line box of a fixed height. A text too wide
// for its width first shrinks, down to `minimumScale` of its size, and is then cut at the end.
class FittedLine final : public QWidget {
 public:
  struct Style {
    QFont font{};
    PaletteRole colorRole = &MacMenuPalette::text;
    double lineHeight = 0;    // at least the font's own height
    double minimumScale = 1;  // 1: never shrinks, only cut
  };

  // How a text is drawn at a width.
  struct Fit {
    double scale = 1;
    QString text;
  };

  // `look` must outlive the line.
  FittedLine(const QString& text, Style style, const PanelLook& look, QWidget* parent = nullptr);

  // Repaints only when the text differs. A line whose width its layout ignores never asks for a
  // new layout, so texts that change every second cost one repaint.
  void setText(const QString& text);
  const QString& text() const { return text_; }
  Fit fitAt(double width) const { return fit(text_, style_, width); }

  static Fit fit(const QString& text, const Style& style, double width);
  static double height(const Style& style);
  // Draws `text` in `box`, fitted to its width and centred on its height.
  static void paint(QPainter& painter, const QRectF& box, const QString& text, const Style& style,
                    const MacMenuPalette& palette);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  Style style_;
  const PanelLook* look_;
};

}  // namespace orva
