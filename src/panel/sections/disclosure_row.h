#pragma once

#include <QAbstractButton>
#include <QString>

#include "panel/kit/panel_look.h"

namespace orva {

// The details section's header: its title and a chevron pointing right while the section is
// folded and down while it is open. The whole row takes clicks; it shows the open state it is
// given and leaves changing it to its owner.
class DisclosureRow final : public QAbstractButton {
 public:
  static constexpr double kHeight = 34;
  static constexpr double kChevronFrame = 14;

  // `look` must outlive the row.
  DisclosureRow(const QString& title, const PanelLook& look, QWidget* parent = nullptr);

  // What assistive technology says of each state ("펼쳐짐", "접힘" looked up).
  void setStateTexts(QString open, QString folded);
  void setOpen(bool open);
  bool isOpen() const { return open_; }
  // The accessible value: the state in words.
  const QString& stateText() const { return open_ ? openText_ : foldedText_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont titleFont() const;

  const PanelLook* look_;
  bool open_ = false;
  QString openText_;
  QString foldedText_;
};

}  // namespace orva
