#include "platform/dispatch/serial_queue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <asio/post.hpp>

#include "platform/dispatch/orphan_threads.h"

namespace orva {
namespace {

thread_local const void* currentCore = nullptr;

// Background work gives way to the rest of the program; raising priority above normal needs
// privileges a desktop program does not have, so the two upper classes stay at normal.
int niceness(SerialQueue::QoS qos) {
  switch (qos) {
    case SerialQueue::QoS::background: return 10;
    case SerialQueue::QoS::utility: return 5;
    case SerialQueue::QoS::userInitiated:
    case SerialQueue::QoS::userInteractive: return 0;
  }
  return 0;
}

void nameThisThread(const std::string& label, SerialQueue::QoS qos) {
  // Thread names are limited to 15 bytes; the end of a label is the telling part.
  const auto name = label.size() > 15 ? label.substr(label.size() - 15) : label;
  pthread_setname_np(pthread_self(), name.c_str());
  if (const int nice = niceness(qos); nice != 0) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
  }
}

}  // namespace

std::shared_ptr<SerialQueue> SerialQueue::make(std::string label, QoS qos,
                                               std::shared_ptr<Clock> clock) {
  std::shared_ptr<SerialQueue> queue(new SerialQueue(std::move(label), qos, clock));
  clock->attach(queue);
  return queue;
}

SerialQueue::SerialQueue(std::string label, QoS qos, std::shared_ptr<Clock> clock)
    : Queue(std::move(clock)), label_(std::move(label)), core_(std::make_shared<Core>()) {
  thread_ = std::thread([core = core_, label = label_, qos] {
    nameThisThread(label, qos);
    currentCore = core.get();
    core->context.run();
    currentCore = nullptr;
    core->finished->store(true);
    OrphanThreads::shared().notifyFinished();
  });
}

SerialQueue::~SerialQueue() {
  // Stopping from inside the queue posts the same marker: everything queued so far still runs.
  asio::post(core_->context, [core = core_.get()] { core->context.stop(); });
  core_->keepRunning.reset();
  if (isCurrent()) {
    // The thread holds the core and ends after the current work; it is joined elsewhere.
    OrphanThreads::shared().adopt(std::move(thread_), core_->finished);
  } else {
    thread_.join();
  }
}

void SerialQueue::async(Work work) {
  core_->posted.fetch_add(1);
  core_->pending.fetch_add(1);
  asio::post(core_->context, [core = core_.get(), work = std::move(work)] {
    work();
    core->pending.fetch_sub(1);
  });
}

bool SerialQueue::isCurrent() const { return currentCore == core_.get(); }

}  // namespace orva
