#pragma once

#include <QScrollArea>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "panel/controls/clock_animation.h"
#include "panel/controls/mac_scroll_geometry.h"
#include "panel/kit/panel_look.h"

namespace orva {

class MacScrollBar;
class MacScrollFades;

// The panel's vertical scroll container: as tall as its content up to a maximum, scrolling
// beyond that with its own thin bar and fades over the edges that hide more content. It can
// bring a child (found by its object name) to the top on request.
class MacScrollBox final : public QScrollArea {
 public:
  using Ground = MacScrollGeometry::Ground;

  // `panel` is the box's parent; the bar is the box's sibling, a child of the panel too, which
  // must keep room for it beside a box on a card. `look` must outlive the box.
  MacScrollBox(double maxHeight, const PanelLook& look, QueueRef mainQueue, QWidget* panel,
               Ground ground = Ground::card);
  ~MacScrollBox() override;

  void setContent(QWidget* content);
  // A box across the whole panel is bounded by the screen it opens on.
  void setMaxHeight(double maxHeight);

  // The child to bring to the top: the box reveals it on the next turn of the main queue (or
  // when first shown) and then clears it, telling the caller through `onFocusCleared`.
  void setRevealFocus(std::optional<std::string> childName);
  const std::optional<std::string>& revealFocus() const { return focus_; }
  void onFocusCleared(std::function<void()> cleared) { focusCleared_ = std::move(cleared); }

  MacScrollGeometry scrollGeometry() const;
  MacScrollBar* bar() const { return bar_; }

  QSize sizeHint() const override;

  static constexpr Duration kRevealAnimation = std::chrono::milliseconds(200);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double measuredContentHeight() const;
  void relayout();
  void refresh();
  void placeBar();
  void scrollToFraction(double fraction);
  void scheduleReveal();
  void reveal();
  void forgetRevealFocus();

  double maxHeight_;
  Ground ground_;
  QueueRef mainQueue_;
  double contentHeight_ = 0;
  std::optional<std::string> focus_;
  std::function<void()> focusCleared_;
  MacScrollBar* bar_;
  MacScrollFades* fades_;
  int revealFrom_ = 0;
  int revealTo_ = 0;
  std::unique_ptr<ClockAnimation> revealAnimation_;
  // Set while a reveal waits for its turn, so that the box ending first drops it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orva
