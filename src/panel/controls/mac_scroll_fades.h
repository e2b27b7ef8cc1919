#pragma once

#include <QWidget>

#include "panel/controls/mac_scroll_geometry.h"
#include "panel/kit/panel_look.h"

namespace orva {

// The fades over the scroll box's top and bottom edges, each shown while there is more content
// to see that way, in the colour of what the box lies on. Clicks pass through to the content.
class MacScrollFades final : public QWidget {
 public:
  MacScrollFades(const PanelLook& look, MacScrollGeometry::Ground ground, QWidget* parent);

  void present(const MacScrollGeometry& geometry);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const PanelLook* look_;
  MacScrollGeometry::Ground ground_;
  MacScrollGeometry geometry_;
};

}  // namespace orva
