#pragma once

#include <QWidget>
#include <array>

#include "core/host_published.h"
#include "panel/model/mac_menu_state.h"
#include "panel/sections/panel_context.h"
#include "panel/sections/stat_cell.h"

namespace orva {

// The running stream's six numbers, three to a row, each row's cells sharing its width.
class StatsGrid final : public QWidget {
 public:
  static constexpr int kPerRow = 3;

  // `context` must outlive the grid.
  explicit StatsGrid(const PanelContext& context, QWidget* parent = nullptr);

  // Repaints the cells whose texts changed, and nothing else.
  void apply(const HostLiveStats& stats, MacMenuState::Sound sound);
  const std::array<StatCell*, 6>& cells() const { return cells_; }

 private:
  const PanelContext* context_;
  std::array<StatCell*, 6> cells_{};
};

}  // namespace orva
