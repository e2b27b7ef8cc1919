#include "panel/tray/live_host_menu.h"

#include "core/host_controller.h"
#include "install/app_updater.h"
#include "install/update_installer.h"
#include "panel/model/mac_menu_live.h"
#include "panel/model/menu_bar_icon_style.h"
#include "panel/sections/mac_menu_content.h"
#include "platform/check.h"

namespace orva {

LiveHostMenu::Parts LiveHostMenu::checked(Parts parts) {
  check(parts.machine.interfaceAddresses != nullptr,
        "the host menu needs a reader of the interface addresses");
  check(parts.machine.interfaceShapes != nullptr,
        "the host menu needs a reader of the interface shapes");
  return parts;
}

LiveHostMenu::LiveHostMenu(Parts parts)
    : parts_(checked(std::move(parts))),
      texts_(*parts_.texts),
      addressKinds_(parts_.machine, *parts_.texts),
      images_(parts_.iconArtwork, *parts_.texts,
              [this] { return look_.scheme().value_or(ColorScheme::dark); }) {
  const std::weak_ptr<int> alive = lifetime_;
  auto actions = MacMenuActions::live(parts_.controller, parts_.updater, parts_.desktop,
                                      [this, alive](MenuBarIconStyle style) {
                                        if (!alive.expired()) chooseIconStyle(style);
                                      });
  auto content = std::make_unique<MacMenuContent>(
      look_, texts_, std::move(actions), parts_.mainQueue, parts_.settings, parts_.iconArtwork);
  content_ = content.get();
  label_ = std::make_unique<MenuBarStatusLabel>(images_, parts_.mainQueue, parts_.trayAvailable);
  using Mode = HostMenuView::Mode;
  view_ = std::make_unique<HostMenuView>(std::move(content),
                                         label_->trayAvailable() ? Mode::tray : Mode::window, look_,
                                         parts_.mainQueue);
  takeSnapshot();
  follow();
  view_->start();
}

LiveHostMenu::~LiveHostMenu() {
  if (parts_.controller) parts_.controller->onChange = nullptr;
}

void LiveHostMenu::follow() {
  const std::weak_ptr<int> alive = lifetime_;
  auto changed = [this, alive] {
    if (!alive.expired()) snapshotSoon();
  };
  parts_.controller->onChange = changed;
  // Shown and closed is all the controller hears of the panel: it re-reads the machine while
  // the panel is open, and a just-paired banner seen there goes once it closes.
  view_->onVisibleChanged = [controller = std::weak_ptr(parts_.controller)](bool visible) {
    if (auto alive = controller.lock()) alive->setMenuVisible(visible);
  };
  label_->onClick = [this] { view_->toggleAt(label_->geometry()); };
  label_->onTrayAppeared = [this] { view_->trayAppeared(); };
}

void LiveHostMenu::snapshotSoon() {
  if (snapshotPending_) return;
  snapshotPending_ = true;
  parts_.mainQueue->async([this, alive = std::weak_ptr(lifetime_)] {
    if (alive.expired()) return;
    snapshotPending_ = false;
    takeSnapshot();
  });
}

void LiveHostMenu::takeSnapshot() {
  ++snapshots_;
  const auto version = parts_.updater ? MacMenuState::AppVersion::from(
                                            parts_.updater->published(),
                                            UpdateInstaller::currentTitle(), *parts_.texts)
                                      : MacMenuState::AppVersion{};
  state_ = MacMenuState::from(parts_.controller->published(), version,
                              storedMenuBarIconStyle(*parts_.settings), addressKinds_);
  state_.canOpenFirewallSettings = static_cast<bool>(parts_.desktop.openFirewallSettings);
  content_->apply(state_);
  label_->show(state_.phase(texts_).iconKind(), state_.menuBarIconStyle);
}

// The tray shows the new lettering at once; the panel's picker follows with the next snapshot.
void LiveHostMenu::chooseIconStyle(MenuBarIconStyle style) {
  storeMenuBarIconStyle(*parts_.settings, style);
  state_.menuBarIconStyle = style;
  label_->show(state_.phase(texts_).iconKind(), style);
  snapshotSoon();
}

void LiveHostMenu::schemeChanged(ColorScheme scheme) {
  look_.choose(scheme);
  content_->update();
  label_->schemeChanged();
}

}  // namespace orva
