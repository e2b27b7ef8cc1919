/*
 * Computes where the parts of a switch and a checkbox lie, from the row's measures alone and
 * without any state.
 */
#include "panel/controls/toggle_geometry.h"

#include <algorithm>

namespace orva {

QRectF ToggleGeometry::knob(const QRectF& track, double travel) {
  // Travel is clamped, so an overshooting animation cannot push the knob off the track. On the
  // 40-wide track the slide is at most 40 - 22 = 18, and travel 0.5 gives 9.
  const double slide = std::clamp(travel, 0.0, 1.0) * (track.width() - kKnobBox);
  const QRectF knobBox(track.left() + slide, track.center().y() - kKnobBox / 2, kKnobBox, kKnobBox);
  return knobBox.adjusted(kKnobPadding, kKnobPadding, -kKnobPadding, -kKnobPadding);
}

QRectF ToggleGeometry::knobRim(const QRectF& track, double travel) {
  return knob(track, travel).adjusted(-kKnobRim, -kKnobRim, kKnobRim, kKnobRim);
}

QRectF ToggleGeometry::track(double labelWidth, double rowHeight) {
  // Without a label the spacing goes too: width 0 puts the track at 0, width 100 at 108.
  const double left = labelWidth > 0 ? labelWidth + kSwitchSpacing : 0;
  return {left, (rowHeight - kTrackHeight) / 2, kTrackWidth, kTrackHeight};
}

QRectF ToggleGeometry::box(double rowHeight) {
  return {0, (rowHeight - kBoxSide) / 2, kBoxSide, kBoxSide};
}

}  // namespace orva
