#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/queue.h"

class QThread;

namespace orva {

// The application's main queue: work runs in the Qt event loop, between the desktop's own events
// (tray clicks, clipboard requests), so it may touch the panel and the clipboard.
class QtMainQueue final : public Queue {
 public:
  // Call once the QGuiApplication (or QApplication) exists; work runs on the thread that created
  // it, as soon as that thread runs its event loop.
  static std::shared_ptr<QtMainQueue> make(std::string label,
                                           std::shared_ptr<Clock> clock = systemClock());

  const std::string& label() const override { return label_; }

  // Posted work still runs after this queue is gone, as long as the application lives.
  void async(Work work) override;

  // True on the event loop's thread, whatever it runs: the desktop's events are main-queue work
  // too, and a sync() from one of them would wait for itself.
  bool isCurrent() const override;

 private:
  QtMainQueue(std::string label, std::shared_ptr<Clock> clock);

  std::string label_;
  QThread* eventLoopThread_;
};

}  // namespace orva
