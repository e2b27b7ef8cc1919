#pragma once

#include <QWidget>

#include "panel/kit/panel_look.h"
#include "panel/model/live_stats_lines.h"
#include "panel/sections/fitted_line.h"

namespace orva {

// One number of the running stream: its title in small grey letters over its value. The value
// shrinks a little before it is cut, and its digits keep their places as it changes each second.
// Assistive technology reads the two as one element.
class StatCell final : public QWidget {
 public:
  static constexpr double kTitleLine = 14;
  static constexpr double kValueLine = 17;
  static constexpr double kMinimumScale = 0.8;

  // `look` must outlive the cell.
  explicit StatCell(const PanelLook& look, QWidget* parent = nullptr);

  // Repaints only when something in the cell differs; never asks for a new layout.
  void setCell(const LiveStatsCell& cell);
  const LiveStatsCell& cell() const { return cell_; }
  const FittedLine::Style& valueStyle() const { return value_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const PanelLook* look_;
  LiveStatsCell cell_;
  FittedLine::Style title_;
  FittedLine::Style value_;
};

}  // namespace orva
