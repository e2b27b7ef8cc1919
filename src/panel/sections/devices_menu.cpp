/*
 * Shows a button while two or more phones are registered and opens a one-item menu whose action
 * calls removeAllDevices. apply() only switches the visibility; a click goes to showMenu(), which
 * looks the item's title up anew each time.
 */
#include "panel/sections/devices_menu.h"

#include <QHBoxLayout>

#include "panel/controls/mac_button.h"
#include "panel/controls/pop_up_menu.h"

namespace orva {

DevicesMenu::DevicesMenu(const PanelContext& context, QWidget* parent)
    : QWidget(parent),
      context_(&context),
      button_(new MacButton(context.text("모두 지우기"), MacButtonKind::plain, context.look)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(button_);
  QObject::connect(button_, &QAbstractButton::clicked, [this] { showMenu(); });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Nothing until a snapshot counts two phones.
  hide();
}

void DevicesMenu::apply(const MacMenuState& state) {
  setVisible(state.pairing.devices.size() >= 2);
}

void DevicesMenu::showMenu() const {
  PopUpMenu::show({{.title = context_->texts.lookup("등록된 아이폰 모두 지우기"),
                    .destructive = true,
                    .action =
                        [actions = &context_->actions] {
                          // The action holds the address of the context's actions and not this
                          // widget, so that object must still exist when the item is chosen. An
                          // unset callback makes the choice do nothing.
                          if (actions->removeAllDevices) actions->removeAllDevices();
                        }}},
                  context_->mainQueue);
}

}  // namespace orva
