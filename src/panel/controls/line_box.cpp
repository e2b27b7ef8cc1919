#include "panel/controls/line_box.h"

#include <QVBoxLayout>
#include <cmath>

namespace orva {

LineBox::LineBox(double minimumHeight, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(content, 0, Qt::AlignVCenter);
  setMinimumHeight(static_cast<int>(std::ceil(minimumHeight)));
}

}  // namespace orva
