/*
 * Keeps one row widget per registered phone and matches them to each snapshot without rebuilding
 * the ones that stay. apply() lets rowsFor() take the reusable rows out of rows_, retires what is
 * left there, stores the new list and lays the column out again only when the sequence of rows
 * changed. It then words each row's second line from the snapshot, the queue's clock and a date
 * formatter cached by locale.
 */
#include "panel/sections/devices_list.h"

#include <QVBoxLayout>
#include <algorithm>

#include "panel/controls/control_fonts.h"
#include "panel/controls/line_box.h"
#include "panel/model/app_language.h"
#include "panel/model/device_texts.h"
#include "panel/sections/device_row.h"
#include "panel/sections/panel_text.h"

namespace orva {
namespace {

// The pointers serve as identities and are never dereferenced. rowsFor() makes new rows while the
// old ones are still alive, so an equal address means the same row.
std::vector<const DeviceRow*> orderOf(const std::vector<std::unique_ptr<DeviceRow>>& rows) {
  std::vector<const DeviceRow*> order;
  order.reserve(rows.size());
  for (const auto& row : rows) order.push_back(row.get());
  return order;
}

}  // namespace

DevicesList::DevicesList(const PanelContext& context, QWidget* parent)
    : QWidget(parent),
      context_(&context),
      column_(new QVBoxLayout(this)),
      none_(
          new LineBox(18, new PanelText(context.text("아직 없음"),
                                        {.font = systemFont(12), .colorRole = &MacMenuPalette::sub},
                                        context.look))) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  column_->addWidget(none_);
}

// Defined here because the header only forward-declares DeviceRow, and unique_ptr needs the
// complete type to destroy it.
DevicesList::~DevicesList() = default;

void DevicesList::apply(const MacMenuState& state) {
  const auto& devices = state.pairing.devices;
  none_->setVisible(devices.empty());

  // Taken before rowsFor() moves rows out. With A, B, C shown and phones C, A arriving, B is left
  // over and the new order C, A makes placeRows() run.
  const auto shownOrder = orderOf(rows_);
  auto rows = rowsFor(devices);
  // What is left stood for phones no longer registered.
  for (auto& gone : rows_) {
    column_->removeWidget(&gone->widget());
    gone->widget().hide();
    // Later: the click of its own minus may still be on the stack.
    gone->widget().deleteLater();
  }
  // Destroys the leftover DeviceRow objects; their widgets, held there by plain pointers, live on
  // until the deferred deletion.
  rows_ = std::move(rows);
  if (orderOf(rows_) != shownOrder) placeRows();

  const Date now = context_->mainQueue->clock().now();
  const auto& texts = context_->texts.table();
  const RelativeDateFormatter& phrases = formatter();
  for (std::size_t index = 0; index < devices.size(); ++index) {
    const QString detail =
        QString::fromStdString(deviceDetail(devices[index], state, now, phrases, texts));
    rows_[index]->apply(devices[index], detail, index > 0);
    // A row made while the list is already on screen starts hidden, and a hidden widget takes no
    // room in the layout.
    rows_[index]->widget().setVisible(true);
  }
}

std::vector<std::unique_ptr<DeviceRow>> DevicesList::rowsFor(
    const std::vector<PairedDevice>& devices) {
  std::vector<std::unique_ptr<DeviceRow>> rows;
  rows.reserve(devices.size());
  for (const auto& device : devices) {
    const auto had = std::find_if(rows_.begin(), rows_.end(),
                                  [&](const auto& row) { return row->deviceID() == device.id; });
    if (had != rows_.end()) {
      rows.push_back(std::move(*had));
      // Erased at once, so the next search meets no moved-from null pointer.
      rows_.erase(had);
    } else {
      rows.push_back(std::make_unique<DeviceRow>(*context_, device.id, this));
    }
  }
  return rows;
}

void DevicesList::placeRows() {
  // Taking a widget out of the layout neither hides nor deletes it; adding the rows back in order
  // puts them after none_.
  for (const auto& row : rows_) column_->removeWidget(&row->widget());
  for (const auto& row : rows_) column_->addWidget(&row->widget());
}

const RelativeDateFormatter& DevicesList::formatter() {
  std::string localeID = AppLanguage::locale(context_->texts.table());
  if (!formatter_ || localeID != localeID_) {
    formatter_.emplace(localeID);
    localeID_ = std::move(localeID);
  }
  return *formatter_;
}

}  // namespace orva
