#include "platform/dispatch/qt_main_queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "platform/check.h"

namespace orva {

std::shared_ptr<QtMainQueue> QtMainQueue::make(std::string label, std::shared_ptr<Clock> clock) {
  std::shared_ptr<QtMainQueue> queue(new QtMainQueue(std::move(label), clock));
  clock->attach(queue);
  return queue;
}

QtMainQueue::QtMainQueue(std::string label, std::shared_ptr<Clock> clock)
    : Queue(std::move(clock)), label_(std::move(label)) {
  auto* application = QCoreApplication::instance();
  check(application != nullptr, "the main queue needs the Qt application first: " + label_);
  eventLoopThread_ = application->thread();
}

void QtMainQueue::async(Work work) {
  // Queued calls on one receiver are delivered in the order they were posted, which makes the
  // queue serial and first in, first out. The application object is the receiver so that work
  // outlives the queue object, as it does on a SerialQueue.
  auto* application = QCoreApplication::instance();
  if (application == nullptr) return;  // the program is ending: nobody would run it
  QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

bool QtMainQueue::isCurrent() const { return QThread::currentThread() == eventLoopThread_; }

}  // namespace orva
