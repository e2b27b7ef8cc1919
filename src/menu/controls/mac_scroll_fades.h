#pragma once

#include <QWidget>

#include "menu/controls/mac_scroll_geometry.h"
#include "menu/kit/panel_look.h"

namespace orva {

// The card-coloured fades over the scroll box's top and bottom edges, each shown while there is
// more content to see that way. Clicks pass through to the content.
class MacScrollFades final : public QWidget {
 public:
  MacScrollFades(const PanelLook& look, QWidget* parent);

  void present(const MacScrollGeometry& geometry);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const PanelLook* look_;
  MacScrollGeometry geometry_;
};

}  // namespace orva
