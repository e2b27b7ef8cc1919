#pragma once

#include <QWidget>
#include <chrono>
#include <memory>

#include "panel/controls/mac_button.h"
#include "panel/sections/panel_context.h"
#include "platform/dispatch/clock.h"

namespace orva {

// "자세한 기록 복사": a button that puts a detailed log on the clipboard and tells in its own
// label how far that got: "복사", "복사 중…" (pressing does nothing then), "복사됨" and, two
// seconds later, "복사" again.
class LogCopyRow final : public QWidget {
 public:
  enum class State { idle, copying, copied };

  static constexpr Duration kCopiedFor = std::chrono::seconds(2);

  // `context` must outlive the row; its timers run on the context's main queue.
  explicit LogCopyRow(const PanelContext& context, QWidget* parent = nullptr);

  State state() const { return state_; }
  MacButton& button() { return *button_; }

 private:
  void press();
  void copied();
  void setState(State state);

  const PanelContext* context_;
  MacButton* button_;
  State state_ = State::idle;
  // Goes with the row, so a copy or a wait that ends later finds no row to change.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orva
