#pragma once

#include <QAbstractButton>
#include <functional>
#include <memory>

#include "panel/controls/clock_animation.h"
#include "panel/kit/panel_look.h"

namespace orva {

// An on/off switch with its label in front. It shows the caller's value and, when clicked, asks
// the caller to change it; it never flips itself, so it always shows what the caller holds.
// Underneath it is a checkable button, which accessibility presents as a toggle.
class MacSwitch final : public QAbstractButton {
 public:
  using Change = std::function<void(bool on)>;

  // `look` must outlive the switch; the change animates on `mainQueue`'s clock.
  MacSwitch(const QString& label, const PanelLook& look, QueueRef mainQueue,
            QWidget* parent = nullptr);

  // The caller's value; a change slides the knob over.
  void setOn(bool on) { setChecked(on); }
  bool isOn() const { return isChecked(); }
  void onChange(Change change) { change_ = std::move(change); }

  // Where the knob is drawn: 0 at the off end, 1 at the on end.
  double knobTravel() const { return travel_; }
  QRectF trackRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr Duration kAnimation = std::chrono::milliseconds(150);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void nextCheckState() override;
  void checkStateSet() override;

 private:
  void paintTrack(QPainter& painter, const QRectF& track) const;
  void paintKnob(QPainter& painter, const QRectF& track) const;
  double labelWidth() const;

  const PanelLook* look_;
  Change change_;
  double travel_ = 0;
  double travelFrom_ = 0;
  std::unique_ptr<ClockAnimation> animation_;
};

}  // namespace orva
