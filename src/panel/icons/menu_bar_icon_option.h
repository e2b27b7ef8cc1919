#pragma once

#include <QAbstractButton>
#include <string>

#include "panel/icons/menu_bar_icon_preview.h"
#include "panel/kit/panel_look.h"
#include "panel/model/menu_bar_icon_style.h"
#include "platform/text/texts.h"

namespace orva {

// One choice of the icon picker: a preview of the tray image in its style and the style's name,
// in a frame drawn solid when chosen and dashed otherwise, with a check mark when chosen.
// Assistive technology hears "메뉴 막대 아이콘 " and the style's name, and whether it is chosen.
class MenuBarIconOption final : public QAbstractButton {
  // For its class name, which the accessibility factory recognises it by.
  Q_OBJECT

 public:
  static constexpr double kPreviewHeight = 22;
  static constexpr double kPadding = 10;
  static constexpr double kSpacing = 8;
  static constexpr double kMinimumHeight = 40;
  static constexpr double kCornerRadius = 3;
  static constexpr double kSelectedLineWidth = 1.2;
  static constexpr double kCheckSize = 14;
  static constexpr int kTitlePixelSize = 12;

  // `look` must outlive this.
  MenuBarIconOption(MenuBarIconStyle style, const MenuBarIcon::Layers& layers, const Texts& texts,
                    const PanelLook& look, QWidget* parent = nullptr);

  MenuBarIconStyle style() const { return style_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);

  const std::string& accessibleLabel() const { return accessibleLabel_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont titleFont() const;

  MenuBarIconStyle style_;
  MenuBarIconPreview preview_;
  QString title_;
  std::string accessibleLabel_;
  const PanelLook* look_;
  bool selected_ = false;
};

}  // namespace orva
