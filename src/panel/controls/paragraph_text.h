#pragma once

#include <QTextLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "panel/controls/paragraph_pitch.h"
#include "panel/kit/panel_look.h"

namespace orva {

// A paragraph of the panel: wrapped text whose lines lie a fixed pitch apart, as wide as it is
// given and as tall as its lines.
class ParagraphText final : public QWidget {
 public:
  struct Style {
    double fontSize = 13;
    double lineHeight = 17;
    int fontWeight = 400;
    PaletteRole colorRole = &MacMenuPalette::text;
    Qt::Alignment alignment = Qt::AlignLeft;
  };

  // `look` must outlive the paragraph.
  ParagraphText(const QString& text, Style style, const PanelLook& look, QWidget* parent = nullptr);

  // Lays out again only when the text differs.
  void setText(const QString& text);
  const QString& text() const { return text_; }
  ParagraphPitch pitch() const;
  QFont font() const;

  // The tops of the laid-out lines at `width`, in logical pixels from the widget's top.
  std::vector<double> lineTops(double width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<QTextLayout> laidOut(double width) const;

  QString text_;
  Style style_;
  const PanelLook* look_;
};

}  // namespace orva
