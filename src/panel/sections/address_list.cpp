/*
 * Shows the snapshot's addresses as a column of lines. apply returns early when the rows equal
 * those last shown; otherwise it adds lines if there are too few, fills those needed and hides the
 * rest.
 */
#include "panel/sections/address_list.h"

#include <QVBoxLayout>

namespace orva {

AddressList::AddressList(const PanelLook& look, QWidget* parent)
    : QWidget(parent), look_(&look), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(kSpacing);
}

void AddressList::apply(const MacMenuState& state) {
  auto rows = addressRows(state);
  if (rows == shown_) return;
  while (lines_.size() < rows.size()) {
    lines_.push_back(new AddressLine(*look_));
    column_->addWidget(lines_.back());
  }
  for (std::size_t index = 0; index < lines_.size(); ++index) {
    const bool used = index < rows.size();
    if (used) lines_[index]->set(rows[index].text, rows[index].kind);
    lines_[index]->setVisible(used);
  }
  shown_ = std::move(rows);
}

std::vector<const AddressLine*> AddressList::shownLines() const {
  // Lines past shown_.size() are hidden leftovers from a longer list. apply never leaves fewer
  // lines than rows, which keeps this range valid.
  return {lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(shown_.size())};
}

}  // namespace orva
