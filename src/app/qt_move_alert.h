#pragma once

#include <functional>

#include "install/app_move_alert.h"

class QMessageBox;

namespace orva {

// The move offer's alerts as modal Qt message boxes: exec() keeps the event loop turning while it
// waits. The first button is the default; the box has no escape button, so only a button ends
// it, unless the program quits while it waits (no answer).
class QtMoveAlert : public AppMoveAlert {
 public:
  // `shown` sees each box once it is set up, before it waits (tests answer it from there).
  explicit QtMoveAlert(std::function<void(QMessageBox&)> shown = {}) : shown_(std::move(shown)) {}

  Answer ask(const std::string& title, const std::string& detail, const std::string& confirm,
             const std::string& later) override;
  void tellFailure(const std::string& title, const std::string& detail) override;

 private:
  std::function<void(QMessageBox&)> shown_;
};

}  // namespace orva
