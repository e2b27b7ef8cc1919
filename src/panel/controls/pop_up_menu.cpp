/*
 * Builds a menu from a list of items, runs it under the pointer and hands the chosen item's action
 * to a queue instead of calling it. Destructive items are remembered by their QAction pointer and
 * turn red when the menu fills in their style option.
 */
#include "panel/controls/pop_up_menu.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QStyleOptionMenuItem>
#include <set>

namespace orva {
namespace {

// A menu that colours the titles of its destructive items; the style draws everything else as
// it draws any menu.
class DestructiveAwareMenu final : public QMenu {
 public:
  void markDestructive(const QAction* action) { destructive_.insert(action); }

 protected:
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
    // The base class must run first, since it fills the option, palette included, that the red
    // then goes into.
    QMenu::initStyleOption(option, action);
    if (!destructive_.contains(action)) return;
    const QColor red = PopUpMenu::destructiveColor();
    for (const auto role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText}) {
      option->palette.setColor(role, red);
    }
  }

 private:
  std::set<const QAction*> destructive_;
};

}  // namespace

QColor PopUpMenu::destructiveColor() { return QColor(255, 59, 48); }

void PopUpMenu::show(const std::vector<Item>& items, const QueueRef& mainQueue) {
  // The menu can live on the stack because exec() blocks until it closes. The lambdas hold their
  // own copies of the queue and the action, and an empty action queues nothing.
  DestructiveAwareMenu menu;
  for (const auto& item : items) {
    QAction* action = menu.addAction(QString::fromStdString(item.title));
    action->setEnabled(true);
    if (item.destructive) menu.markDestructive(action);
    QObject::connect(action, &QAction::triggered, &menu, [mainQueue, run = item.action] {
      if (run) mainQueue->async(run);
    });
  }
  menu.exec(QCursor::pos());
}

}  // namespace orva
