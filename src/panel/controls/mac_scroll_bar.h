#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "panel/controls/mac_scroll_geometry.h"
#include "panel/kit/panel_look.h"

namespace orva {

// The scroll box's thin bar: a hairline track and a thumb, in a 10-pixel column beside the box or
// just inside its trailing edge. It is the box's sibling, placed by the box.
class MacScrollBar final : public QWidget {
 public:
  // Gets a fraction: 0 shows the content's top, 1 its bottom.
  using Scroll = std::function<void(double fraction)>;

  MacScrollBar(const PanelLook& look, QWidget* parent);

  void onScroll(Scroll scroll) { scroll_ = std::move(scroll); }
  void present(const MacScrollGeometry& geometry);
  const MacScrollGeometry& geometry() const { return geometry_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  const PanelLook* look_;
  Scroll scroll_;
  MacScrollGeometry geometry_;
  bool hovering_ = false;
  std::optional<double> dragFrom_;
  double pressY_ = 0;
};

}  // namespace orva
