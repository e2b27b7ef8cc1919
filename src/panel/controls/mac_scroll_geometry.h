#pragma once

namespace orva {

// The scroll box's arithmetic: how tall it is, where its bar's thumb lies and which edge fades
// show, from the visible height, the content's height and how far the content is scrolled (0 at
// the top, positive downwards). All in logical pixels.
struct MacScrollGeometry {
  // What the box lies on. In a card the bar stands beside the box, in the card's padding, and the
  // fades take the card's colour. Across the whole panel the box is as wide as the panel, so the
  // bar stands just inside its trailing edge, in the panel's own padding, and the fades take the
  // panel's background.
  enum class Ground { card, panel };

  static constexpr double kTrackInset = 3;
  static constexpr double kMinThumb = 28;
  static constexpr double kColumnWidth = 10;
  static constexpr double kThumbWidth = 4;
  static constexpr double kTrackWidth = 1;
  // The bar's column starts this far beyond the box's trailing edge.
  static constexpr double kBarGap = 1;
  static constexpr double kTopFade = 12;
  static constexpr double kBottomFade = 18;

  double viewport = 0;
  double content = 0;
  double offset = 0;

  bool barDrawn = false;
  double trackLength = 0;
  double thumbLength = 0;
  // 0 at the top, 1 at the bottom.
  double fraction = 0;
  // How far the thumb can move; never below 1, so a fraction of a drag stays finite.
  double travel = 1;
  double thumbTop = kTrackInset;
  bool topFade = false;
  bool bottomFade = false;

  static MacScrollGeometry of(double viewport, double content, double offset);

  // As tall as the content up to `maxHeight`; `maxHeight` before the content was measured.
  static double visibleHeight(double maxHeight, double contentHeight);
  // Where the bar's column starts, for a box whose trailing edge is at `boxEnd` (one past its
  // last pixel).
  static double barLeft(double boxEnd, Ground ground);

  // The fraction a drag starts from when pressed at `y` in the bar's column: where the thumb is
  // when pressed on the thumb, else the one that centres the thumb under the pointer.
  double dragStart(double y) const;
  // The fraction after the pointer moved `translation` since the press.
  double dragged(double startFraction, double translation) const;
};

}  // namespace orva
