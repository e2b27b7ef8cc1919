#pragma once

#include <QString>
#include <string>

#include "panel/sections/panel_box.h"
#include "panel/sections/panel_context.h"
#include "protocol/paired_device.h"

class QAbstractButton;

namespace orva {

class PanelText;

// One registered phone in the details: its name, when it was last seen (or that it is connected
// now) and a minus that forgets it at once, the tooltip its only warning. A row stands for one
// phone id for its whole life.
class DeviceRow {
 public:
  static constexpr int kMinimumHeight = 40;
  static constexpr int kRemoveSide = 26;

  // `context` must outlive the row.
  DeviceRow(const PanelContext& context, std::string deviceID, QWidget* parent);

  PanelBox& widget() { return *box_; }
  const std::string& deviceID() const { return deviceID_; }

  // `detail` is the second line, worded by the caller; every entry but the first has a cut line
  // above it.
  void apply(const PairedDevice& device, const QString& detail, bool cutLine);

 private:
  const PanelContext* context_;
  std::string deviceID_;
  PanelBox* box_;
  PanelText* name_;
  PanelText* detail_;
  QAbstractButton* remove_;
};

}  // namespace orva
