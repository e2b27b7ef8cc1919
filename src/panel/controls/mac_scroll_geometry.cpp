/*
 * Derives the bar and the fades from three lengths, and turns pointer positions back into scroll
 * fractions. The drag methods read fields that the factory fills in, so they belong on its result.
 */
#include "panel/controls/mac_scroll_geometry.h"

#include <algorithm>

namespace orva {

MacScrollGeometry MacScrollGeometry::of(double viewport, double content, double offset) {
  MacScrollGeometry g;
  g.viewport = viewport;
  g.content = content;
  g.offset = offset;
  g.barDrawn = content > viewport + 1;
  g.trackLength = viewport - 2 * kTrackInset;
  // A viewport of 200 and content of 800 give a track of 194 and a thumb of 48.5; at offset 300
  // the fraction is 0.5 and the thumb's top 75.75.
  g.thumbLength = content > 0 ? std::max(viewport * g.trackLength / content, kMinThumb) : kMinThumb;
  const double range = content - viewport;
  const double fraction = range > 0 ? offset / range : 0;
  // Written so that not-a-number fails the test too: a rubber band past the top, or content not
  // measured yet, keeps the thumb at the top.
  g.fraction = fraction > 0 ? std::min(fraction, 1.0) : 0;
  g.travel = std::max(g.trackLength - g.thumbLength, 1.0);
  g.thumbTop = kTrackInset + g.fraction * g.travel;
  g.topFade = offset > 1;
  g.bottomFade = offset < content - viewport - 1;
  return g;
}

double MacScrollGeometry::barLeft(double boxEnd, Ground ground) {
  return ground == Ground::card ? boxEnd + kBarGap : boxEnd - kBarGap - kColumnWidth;
}

double MacScrollGeometry::visibleHeight(double maxHeight, double contentHeight) {
  return contentHeight > 0 ? std::min(maxHeight, contentHeight) : maxHeight;
}

double MacScrollGeometry::dragStart(double y) const {
  if (y >= thumbTop && y <= thumbTop + thumbLength) return fraction;
  // With a travel of 145.5 and a thumb of 48.5, a press at 100 gives (100 - 3 - 24.25) / 145.5 =
  // 0.5.
  return std::clamp((y - kTrackInset - thumbLength / 2) / travel, 0.0, 1.0);
}

double MacScrollGeometry::dragged(double startFraction, double translation) const {
  return std::clamp(startFraction + translation / travel, 0.0, 1.0);
}

}  // namespace orva
