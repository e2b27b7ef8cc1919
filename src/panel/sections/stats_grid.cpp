#include "panel/sections/stats_grid.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "panel/model/live_stats_lines.h"

namespace orva {

StatsGrid::StatsGrid(const PanelContext& context, QWidget* parent)
    : QWidget(parent), context_(&context) {
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  QHBoxLayout* row = nullptr;
  for (std::size_t index = 0; index < cells_.size(); ++index) {
    if (index % kPerRow == 0) {
      row = new QHBoxLayout;
      row->setSpacing(10);
      rows->addLayout(row);
    }
    cells_[index] = new StatCell(context.look);
    row->addWidget(cells_[index], 1, Qt::AlignTop);
  }
}

void StatsGrid::apply(const HostLiveStats& stats, MacMenuState::Sound sound) {
  const auto cells = liveStatsCells(stats, sound, context_->texts.table());
  for (std::size_t index = 0; index < cells_.size() && index < cells.size(); ++index) {
    cells_[index]->setCell(cells[index]);
  }
}

}  // namespace orva
