#pragma once

#include <QString>
#include <QWidget>
#include <limits>
#include <memory>

#include "panel/kit/mac_menu_palette.h"
#include "panel/kit/panel_look.h"

class QTextLayout;

namespace orva {

// A text of the panel in one font and colour role, at its font's natural line height: wrapped to
// at most `maxLines` lines, the last one cut where the text runs on. Its height follows the
// width it is given.
class PanelText final : public QWidget {
 public:
  // For a fixed text of the panel, which holds nothing of a snapshot: never cut, it takes as many
  // lines as it needs where its slot cannot hold it (as a longer translation may need).
  static constexpr int kWhole = std::numeric_limits<int>::max();

  struct Style {
    QFont font{};
    PaletteRole colorRole = &MacMenuPalette::text;
    int maxLines = 1;
    Qt::TextElideMode elide = Qt::ElideRight;
    Qt::Alignment alignment = Qt::AlignLeft;
  };

  // `look` must outlive the text.
  PanelText(const QString& text, Style style, const PanelLook& look, QWidget* parent = nullptr);

  // Lays out again only when something changed: a snapshot a second must cost nothing.
  void setText(const QString& text);
  void setMaxLines(int maxLines);
  void setColorRole(PaletteRole role);
  const QString& text() const { return text_; }
  const Style& style() const { return style_; }

  // The lines as shown at `width`, each cut where it has to be.
  QStringList shownLines(double width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Line {
    QString text;
    double naturalWidth;
  };
  std::vector<Line> linesAt(double width) const;
  double lineHeight() const;

  QString text_;
  Style style_;
  const PanelLook* look_;
};

}  // namespace orva
