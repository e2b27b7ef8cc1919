#include "panel/kit/paper_dash.h"

namespace orva {

const PaperDash PaperDash::line{1, 3, 2};
const PaperDash PaperDash::ticket{1.2, 3.6, 2.4};

QPen PaperDash::pen(const QColor& color) const {
  QPen pen(color, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  // Both styles come to 3 widths on and 2 off: the ticket's 3.6 / 1.2 and 2.4 / 1.2. Flat caps add
  // nothing to a dash's length.
  pen.setDashPattern(penPattern());
  pen.setDashOffset(0);
  return pen;
}

}  // namespace orva
