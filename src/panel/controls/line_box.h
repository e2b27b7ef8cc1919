#pragma once

#include <QWidget>

namespace orva {

// Gives a view a minimum height, its content centred in it: rows of different content keep one
// height.
class LineBox final : public QWidget {
 public:
  // Takes `content` as its child.
  LineBox(double minimumHeight, QWidget* content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }

 private:
  QWidget* content_;
};

}  // namespace orva
