#include "platform/net/connection_gate.h"

#include <cerrno>
#include <utility>

#include "platform/check.h"

namespace orva::net {

NetError ConnectionGate::cancelledError() {
  NetError error = systemError(ECANCELED);
  error.description = "connection cancelled";
  return error;
}

bool ConnectionGate::finished() const {
  const ConnectionState state = state_;
  return state == ConnectionState::failed || state == ConnectionState::cancelled;
}

bool ConnectionGate::becomeReady() {
  std::lock_guard lock(lock_);
  state_ = ConnectionState::ready;
  if (sends_.empty() || turnScheduled_) return false;
  turnScheduled_ = true;
  return true;
}

void ConnectionGate::start(SerialQueueRef queue, std::function<void()> begin) {
  std::lock_guard lock(lock_);
  check(!started_, "a connection is started once");
  started_ = true;
  queue_ = std::move(queue);
  queue_->async(std::move(begin));
}

SerialQueueRef ConnectionGate::queue() const {
  std::lock_guard lock(lock_);
  return queue_;
}

void ConnectionGate::receive(Receive receive, std::function<void(Receive)> deliver) {
  std::lock_guard lock(lock_);
  if (!started_) {
    check(!receiveBeforeStart_, "one receive at a time");
    receiveBeforeStart_ = std::move(receive);
    return;
  }
  queue_->async([deliver = std::move(deliver), receive = std::move(receive)]() mutable {
    deliver(std::move(receive));
  });
}

std::optional<ConnectionGate::Receive> ConnectionGate::takeEarlyReceive() {
  std::lock_guard lock(lock_);
  return std::exchange(receiveBeforeStart_, std::nullopt);
}

void ConnectionGate::send(Send send, std::function<void()> pump) {
  std::lock_guard lock(lock_);
  if (ended_) {
    queue_->async([completion = std::move(send.completion), error = *sendError_] {
      if (completion) completion(error);
    });
    return;
  }
  sends_.push_back(std::move(send));
  if (!sendError_ && state_ == ConnectionState::ready && !turnScheduled_) {
    turnScheduled_ = true;
    queue_->async(std::move(pump));
  }
}

std::optional<ConnectionGate::Send> ConnectionGate::takeNext() {
  std::lock_guard lock(lock_);
  // A cancel on its way leaves the rest unwritten; it fails them in order.
  if (sendError_ || sends_.empty()) {
    turnScheduled_ = false;
    return std::nullopt;
  }
  Send next = std::move(sends_.front());
  sends_.pop_front();
  return next;
}

std::optional<std::deque<ConnectionGate::Send>> ConnectionGate::takeAll() {
  std::lock_guard lock(lock_);
  turnScheduled_ = false;
  // A cancel on its way leaves the rest unwritten; it fails them in order.
  if (sendError_) return std::nullopt;
  return std::exchange(sends_, {});
}

ConnectionGate::CancelStep ConnectionGate::cancel(const std::function<void()>& whileUnstarted) {
  std::lock_guard lock(lock_);
  if (cancelRequested_) return CancelStep::alreadyAsked;
  cancelRequested_ = true;
  if (!sendError_) sendError_ = cancelledError();
  if (started_) return CancelStep::onQueue;
  state_ = ConnectionState::cancelled;
  if (whileUnstarted) whileUnstarted();
  return CancelStep::beforeStart;
}

ConnectionGate::Ending ConnectionGate::end(ConnectionState end, std::optional<NetError> error) {
  std::lock_guard lock(lock_);
  // The owner asked first: a failure found on the way is not news to it.
  if (cancelRequested_) {
    end = ConnectionState::cancelled;
    error.reset();
  }
  if (!sendError_) sendError_ = error ? *error : cancelledError();
  ended_ = true;
  turnScheduled_ = false;
  state_ = end;
  return {end, std::move(error), *sendError_, std::exchange(sends_, {})};
}

ConnectionGate::EarlyEnding ConnectionGate::endBeforeStart() {
  std::lock_guard lock(lock_);
  ended_ = true;
  return {sendError_ ? *sendError_ : cancelledError(), std::exchange(sends_, {}),
          std::exchange(receiveBeforeStart_, std::nullopt)};
}

std::deque<ConnectionGate::Send> ConnectionGate::stopSending(NetError why) {
  std::lock_guard lock(lock_);
  if (!sendError_) sendError_ = std::move(why);
  ended_ = true;
  return std::exchange(sends_, {});
}

NetError ConnectionGate::endError() const {
  std::lock_guard lock(lock_);
  return sendError_ ? *sendError_ : cancelledError();
}

void ConnectionGate::fail(std::deque<Send>& sends, const NetError& failure) {
  for (auto& send : sends) {
    if (send.completion) send.completion(failure);
  }
  sends.clear();
}

}  // namespace orva::net
