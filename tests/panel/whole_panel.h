#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <memory>
#include <vector>

#include "panel/sections/mac_menu_content.h"
#include "panel_fixture.h"

namespace orva::test {

// A whole panel on recording actions (or a table the test gives), a manual clock and a settings
// file of the test's own.
class WholePanel {
 public:
  explicit WholePanel(Language language = Language::korean)
      : WholePanel(std::make_unique<PanelParts>(language), nullptr) {}
  // `actions` replaces the recording table, for slots the test drives by hand.
  WholePanel(std::unique_ptr<PanelParts> parts, const MacMenuActions* actions)
      : parts_(std::move(parts)),
        panel_(std::make_unique<MacMenuContent>(
            parts_->look(), parts_->context().texts,
            actions != nullptr ? *actions : parts_->actions().table(), parts_->context().mainQueue,
            parts_->settings(), shippedIconArtwork())) {}

  PanelParts& parts() { return *parts_; }
  MacMenuContent& panel() { return *panel_; }
  MacMenuState ready() const { return readyState(parts_->context().texts); }

  void show(const MacMenuState& state) {
    panel_->apply(state);
    panel_->show();
    QApplication::processEvents();
  }

  // A new panel, as after a restart, on the same settings file read afresh.
  void rebuild() {
    panel_.reset();
    panel_ = std::make_unique<MacMenuContent>(
        parts_->look(), parts_->context().texts, parts_->actions().table(),
        parts_->context().mainQueue, std::make_shared<Settings>(parts_->settingsFile()),
        shippedIconArtwork());
  }

  QStringList texts() { return shownTexts(*panel_); }

  QWidget* named(const QString& name) { return shownWithName(*panel_, name); }

  // Clicks the shown widget with that accessible name; false when there is none.
  bool click(const QString& name) {
    QWidget* widget = named(name);
    if (widget == nullptr) return false;
    QTest::mouseClick(widget, Qt::LeftButton);
    QApplication::processEvents();
    return true;
  }

  template <class Widget>
  std::vector<Widget*> shown() {
    std::vector<Widget*> found;
    for (QWidget* widget : shownWidgets(*panel_)) {
      if (auto* typed = dynamic_cast<Widget*>(widget)) found.push_back(typed);
    }
    return found;
  }

  template <class Widget>
  Widget* find() {
    for (QWidget* widget : panel_->findChildren<QWidget*>()) {
      if (auto* typed = dynamic_cast<Widget*>(widget)) return typed;
    }
    return nullptr;
  }

  QAbstractButton* buttonLabelled(const QString& label) {
    for (auto* button : shown<QAbstractButton>()) {
      if (button->text() == label) return button;
    }
    return nullptr;
  }

 private:
  std::unique_ptr<PanelParts> parts_;
  std::unique_ptr<MacMenuContent> panel_;
};

}  // namespace orva::test
