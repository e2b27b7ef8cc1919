/*
 * Puts one option per style in a row and tracks which one is selected. A click goes to the Select
 * callback and changes nothing here; the mark moves when setSelected() is called. The options are
 * children of this widget, which deletes them, so options_ holds plain pointers.
 */
#include "panel/icons/menu_bar_icon_picker.h"

#include <QHBoxLayout>

#include "panel/icons/menu_bar_icon_layers.h"

namespace orva {

MenuBarIconPicker::MenuBarIconPicker(MenuBarIconStyle selected, MenuBarIcon::Kind kind,
                                     Select select, const ArtworkLoader& load, const Texts& texts,
                                     const PanelLook& look, QWidget* parent)
    : QWidget(parent), select_(std::move(select)), selected_(selected) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kSpacing);
  // options_ has two places, so the list of styles must not grow without it.
  for (std::size_t i = 0; i < kAllMenuBarIconStyles.size(); ++i) {
    const MenuBarIconStyle style = kAllMenuBarIconStyles[i];
    auto* option = new MenuBarIconOption(
        style, MenuBarIcon::layers(MenuBarIcon::mark(kind), style, load), texts, look, this);
    option->setSelected(style == selected);
    // `style` is captured by value because it ends with each round. Clicking the option already
    // chosen reports it again.
    QObject::connect(option, &QAbstractButton::clicked, this, [this, style] {
      if (select_) select_(style);
    });
    // Equal stretch shares the row's width evenly between the options.
    row->addWidget(option, 1, Qt::AlignVCenter);
    options_[i] = option;
  }
}

void MenuBarIconPicker::setSelected(MenuBarIconStyle style) {
  selected_ = style;
  for (auto* option : options_) option->setSelected(option->style() == style);
}

}  // namespace orva
