#pragma once

#include <QColor>
#include <functional>
#include <string>
#include <vector>

#include "platform/dispatch/queue.h"

namespace orva {

// A menu of titled actions that opens under the pointer, built anew for every show.
struct PopUpMenu {
  struct Item {
    std::string title;
    // Shown in red: the action removes or resets something.
    bool destructive = false;
    std::function<void()> action;
  };

  // Returns when the menu closes. A chosen item's action runs afterwards on `mainQueue`;
  // dismissing the menu runs nothing.
  static void show(const std::vector<Item>& items, const QueueRef& mainQueue);

  // The red of destructive titles, read on light and dark menus alike.
  static QColor destructiveColor();
};

}  // namespace orva
