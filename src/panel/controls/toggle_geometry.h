#pragma once

#include <QRectF>

namespace orva {

// Where the switch's and the checkbox's parts lie, in logical pixels from the control's own
// top-leading corner.
struct ToggleGeometry {
  // Switch: a 40 by 22 track with a 22-pixel knob box that slides from the leading end (off) to
  // the trailing end (on).
  static constexpr double kTrackWidth = 40;
  static constexpr double kTrackHeight = 22;
  static constexpr double kTrackRadius = 6;
  static constexpr double kKnobBox = 22;
  static constexpr double kKnobPadding = 3;
  static constexpr double kKnobRadius = 3.5;
  // The dark rim shows around the light knob by this much on every side.
  static constexpr double kKnobRim = 1.2;
  static constexpr double kKnobRimRadius = 4.7;
  static constexpr double kSwitchSpacing = 8;
  static constexpr double kSwitchOutline = 1.2;
  static constexpr double kSwitchDisabledOpacity = 0.45;

  // Checkbox: a 14-pixel box then the label.
  static constexpr double kBoxSide = 14;
  static constexpr double kBoxRadius = 2;
  static constexpr double kBoxOutline = 1.3;
  static constexpr double kTickWidth = 1.75;
  static constexpr double kCheckboxSpacing = 7;

  static constexpr double kLabelFontSize = 13;

  // `travel` 0 is off, 1 on; in between while the change animates.
  static QRectF knob(const QRectF& track, double travel);
  // The knob's rim, behind it.
  static QRectF knobRim(const QRectF& track, double travel);
  // The track of a switch whose row is `rowHeight` high and whose label takes `labelWidth`.
  static QRectF track(double labelWidth, double rowHeight);
  static QRectF box(double rowHeight);
};

}  // namespace orva
