#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "panel/kit/panel_look.h"
#include "panel/sections/panel_text.h"

namespace orva {

// One way to reach this computer by hand: the address in the fixed-pitch font, cut in the middle
// when it is too long (both ends tell addresses apart) and selectable for copying, and what kind
// of address it is at the trailing end.
class AddressLine final : public QWidget {
 public:
  static constexpr double kMinimumHeight = 18;

  // `look` must outlive the line.
  explicit AddressLine(const PanelLook& look, QWidget* parent = nullptr);

  void set(const std::string& text, const std::optional<std::string>& kind);
  const QString& text() const;
  // As drawn at the line's present width.
  QString shownText() const;
  std::optional<QString> kind() const;

 private:
  class Address;

  Address* address_;
  PanelText* kind_;
};

}  // namespace orva
