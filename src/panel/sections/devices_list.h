#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/model/mac_menu_state.h"
#include "panel/sections/panel_context.h"
#include "platform/text/relative_date_formatter.h"

class QVBoxLayout;

namespace orva {

class DeviceRow;

// The registered phones, one row each with when it was last seen and a minus that forgets it;
// "아직 없음" without any. Shown inside the details section.
class DevicesList final : public QWidget {
 public:
  // `context` must outlive the list.
  explicit DevicesList(const PanelContext& context, QWidget* parent = nullptr);
  ~DevicesList() override;

  // Rows follow the snapshot's phones; their texts are taken at the main queue clock's now.
  void apply(const MacMenuState& state);

 private:
  // The rows for `devices`, in their order: a phone's row is the one it had, or a new one.
  std::vector<std::unique_ptr<DeviceRow>> rowsFor(const std::vector<PairedDevice>& devices);
  void placeRows();
  const RelativeDateFormatter& formatter();

  const PanelContext* context_;
  QVBoxLayout* column_;
  QWidget* none_;
  std::vector<std::unique_ptr<DeviceRow>> rows_;
  // Made again only when the locale changes: a snapshot a second must not build ICU's parts.
  std::string localeID_;
  std::optional<RelativeDateFormatter> formatter_;
};

}  // namespace orva
