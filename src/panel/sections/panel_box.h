#pragma once

#include <QBoxLayout>
#include <QMargins>
#include <QWidget>
#include <optional>

#include "panel/kit/mac_menu_palette.h"
#include "panel/kit/panel_look.h"
#include "panel/kit/paper_card.h"
#include "panel/kit/paper_cut.h"

namespace orva {

// A section of the panel: its content in a column or a row with padding, optionally on a paper
// card and optionally under a cut line along its top edge.
//
// A card's paper casts a shadow below the box, outside the widget, so the box does not paint
// its paper itself: the panel paints every card's paper behind all of its sections.
class PanelBox final : public QWidget {
 public:
  struct Frame {
    QBoxLayout::Direction direction = QBoxLayout::TopToBottom;
    int spacing = 0;
    QMargins padding{};
    std::optional<PaperCut> cut{};  // no paper without a cut
    PaletteRole paper = &MacMenuPalette::card;
    bool cutLine = false;
  };

  // `look` must outlive the box.
  PanelBox(Frame frame, const PanelLook& look, QWidget* parent = nullptr);

  QBoxLayout& content() { return *layout_; }

  void setPaper(PaletteRole paper);
  PaletteRole paper() const { return frame_.paper; }
  bool hasPaper() const { return frame_.cut.has_value(); }
  void setCutLine(bool show);
  bool cutLine() const { return frame_.cutLine; }

  // The card's paper and its shadow in the panel's painter, for the box at `box` there.
  void paintPaper(QPainter& painter, const QRectF& box) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Frame frame_;
  const PanelLook* look_;
  QBoxLayout* layout_;
};

}  // namespace orva
