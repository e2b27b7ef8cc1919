#pragma once

#include <QAbstractButton>
#include <functional>

#include "panel/kit/panel_look.h"

namespace orva {

// A checkbox row: a small outlined box, ticked when on, and its label. Like the switch it shows
// the caller's value and asks the caller to change it rather than flipping itself. The whole row
// takes clicks.
class MacCheckbox final : public QAbstractButton {
 public:
  using Change = std::function<void(bool on)>;

  // `look` must outlive the checkbox.
  MacCheckbox(const QString& label, const PanelLook& look, QWidget* parent = nullptr);

  void setOn(bool on) { setChecked(on); }
  bool isOn() const { return isChecked(); }
  void onChange(Change change) { change_ = std::move(change); }

  QRectF boxRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override;

 private:
  const PanelLook* look_;
  Change change_;
};

}  // namespace orva
