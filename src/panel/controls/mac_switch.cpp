/*
 * Draws a labelled switch whose knob position, travel_, is kept apart from the checked state. A
 * click on the track goes to nextCheckState and from there to the caller; when the caller sets a
 * value, Qt calls checkStateSet, which either places the knob or starts the animation. Each
 * animation tick moves travel_ and repaints, and the track's colour and the knob's place are both
 * drawn from it.
 */
#include "panel/controls/mac_switch.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "panel/controls/control_fonts.h"
#include "panel/controls/opacity_layer.h"
#include "panel/controls/toggle_geometry.h"

namespace orva {
namespace {

using G = ToggleGeometry;

QColor mixed(const QColor& from, const QColor& to, double amount) {
  const auto blend = [amount](float a, float b) {
    return a + (b - a) * static_cast<float>(amount);
  };
  QColor result;
  result.setRgbF(blend(from.redF(), to.redF()), blend(from.greenF(), to.greenF()),
                 blend(from.blueF(), to.blueF()), blend(from.alphaF(), to.alphaF()));
  return result;
}

QPainterPath rounded(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

MacSwitch::MacSwitch(const QString& label, const PanelLook& look, QueueRef mainQueue,
                     QWidget* parent)
    : QAbstractButton(parent), look_(&look) {
  setText(label);
  setAccessibleName(label);
  setCheckable(true);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  animation_ = std::make_unique<ClockAnimation>(
      std::move(mainQueue), kAnimation, ClockAnimation::easeOut(), [this](double eased) {
        // Read on each tick, so the knob heads for the value held now. From 0.6 towards off, an
        // eased 0.5 gives 0.3.
        const double target = isChecked() ? 1.0 : 0.0;
        travel_ = travelFrom_ + (target - travelFrom_) * eased;
        update();
      });
}

double MacSwitch::labelWidth() const {
  if (text().isEmpty()) return 0;
  return std::ceil(QFontMetricsF(systemFont(G::kLabelFontSize)).horizontalAdvance(text()));
}

QRectF MacSwitch::trackRect() const { return G::track(labelWidth(), height()); }

QSize MacSwitch::sizeHint() const {
  const double rowHeight =
      std::max(G::kTrackHeight, QFontMetricsF(systemFont(G::kLabelFontSize)).height());
  // The widget may not have its final height yet, so the track is laid out at the height being
  // asked for.
  const QRectF track = G::track(labelWidth(), rowHeight);
  return {static_cast<int>(std::ceil(track.right())), static_cast<int>(std::ceil(rowHeight))};
}

bool MacSwitch::hitButton(const QPoint& pos) const {
  // Only the track takes clicks, not the label. The half pixel tests the pixel's centre rather
  // than its corner.
  return rounded(trackRect(), G::kTrackRadius).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void MacSwitch::nextCheckState() {
  // The caller decides: the switch keeps showing its value until the caller sets the new one.
  if (change_) change_(!isChecked());
}

// Qt has already stored the new value when it calls this, and it calls it for an unchanged value
// too. Starting from the current travel_ lets a change in mid-slide turn back without a jump, and
// a knob at rest on its value stays put.
void MacSwitch::checkStateSet() {
  if (!isVisible()) {
    // Nobody saw the old value: show the new one at once.
    animation_->stop();
    travel_ = isChecked() ? 1.0 : 0.0;
    return;
  }
  travelFrom_ = travel_;
  animation_->start();
}

void MacSwitch::paintEvent(QPaintEvent* /*event*/) {
  const auto& palette = look_->palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = trackRect();
  if (!text().isEmpty()) {
    painter.setFont(systemFont(G::kLabelFontSize));
    painter.setPen(palette.text.color());
    painter.drawText(QRectF(0, 0, track.left() - G::kSwitchSpacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
  }
  // The label is left out, so it keeps full strength when the switch is disabled.
  paintDimmed(painter, track, isEnabled() ? 1.0 : G::kSwitchDisabledOpacity, [&](QPainter& layer) {
    paintTrack(layer, track);
    paintKnob(layer, track);
  });
}

void MacSwitch::paintTrack(QPainter& painter, const QRectF& track) const {
  const auto& palette = look_->palette();
  painter.fillPath(rounded(track, G::kTrackRadius),
                   mixed(palette.track.color(), palette.green.color(), travel_));
  const double inset = G::kSwitchOutline / 2;
  painter.setPen(QPen(palette.text.color(), G::kSwitchOutline));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(rounded(track.adjusted(inset, inset, -inset, -inset), G::kTrackRadius - inset));
}

void MacSwitch::paintKnob(QPainter& painter, const QRectF& track) const {
  const auto& palette = look_->palette();
  // The order matters: the knob is painted over the rim.
  painter.fillPath(rounded(G::knobRim(track, travel_), G::kKnobRimRadius), palette.text.color());
  painter.fillPath(rounded(G::knob(track, travel_), G::kKnobRadius), palette.card.color());
}

}  // namespace orva
