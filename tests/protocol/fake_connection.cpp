/*
 * Plays a connection in memory by matching the one outstanding receive against a buffer of peer
 * bytes. Both sides lead to serveReceive(): receive() stores its request and posts an attempt, and
 * each peer call changes the buffer or a flag on the queue and then tries again, so data may come
 * before or after the request. Sends are recorded and stay in flight until completeSends() is
 * called. State is guarded by lock_, and callbacks are moved or copied out under it and called
 * after its release.
 */
#include "fake_connection.h"

#include <cerrno>
#include <utility>

#include "platform/check.h"

namespace orva::test {
namespace {

net::NetError cancelledError() {
  net::NetError error;
  error.code = ECANCELED;
  error.description = "operation cancelled";
  return error;
}

}  // namespace

FakeConnection::FakeConnection(SerialQueueRef queue) : queue_(std::move(queue)) {}

void FakeConnection::peerSends(Bytes bytes) {
  // The captured shared pointer keeps the connection alive until the work has run, so the object
  // must be owned by a shared_ptr. On a serial queue, peerSends() followed by peerEnds() takes
  // effect in that order.
  post([this, keep = shared_from_this(), bytes = std::move(bytes)] {
    {
      // The inner scope ends before serveReceive(), which takes lock_ itself; a std::mutex locked
      // twice by one thread would deadlock.
      std::lock_guard guard(lock_);
      inbound_.insert(inbound_.end(), bytes.begin(), bytes.end());
    }
    serveReceive();
  });
}

void FakeConnection::peerEnds() {
  post([this, keep = shared_from_this()] {
    {
      std::lock_guard guard(lock_);
      ended_ = true;
    }
    serveReceive();
  });
}

void FakeConnection::failNextReceive(net::NetError error) {
  post([this, keep = shared_from_this(), error = std::move(error)] {
    {
      std::lock_guard guard(lock_);
      receiveError_ = error;
    }
    serveReceive();
  });
}

void FakeConnection::report(net::ConnectionState state, std::optional<net::NetError> error) {
  post([this, keep = shared_from_this(), state, error = std::move(error)] {
    StateHandler handler;
    {
      std::lock_guard guard(lock_);
      // The state changes when the posted work runs, not when report() is called, so state() may
      // still give the old value right after the call. The handler already sees the new one.
      state_ = state;
      handler = stateHandler_;  // a copy: the handler may replace itself while it runs
    }
    if (handler) handler(state, error);
  });
}

void FakeConnection::setStateQuietly(net::ConnectionState state) {
  std::lock_guard guard(lock_);
  state_ = state;
}

void FakeConnection::completeSends(std::optional<net::NetError> error) {
  post([this, keep = shared_from_this(), error = std::move(error)] {
    std::vector<SendCompletion> completions;
    {
      std::lock_guard guard(lock_);
      // Taking the whole list out lets a completion call send() again. The new send goes into the
      // emptied member and waits for the next completeSends().
      completions.swap(sendsInFlight_);
    }
    for (auto& completion : completions) completion(error);
  });
}

int FakeConnection::startCount() const {
  std::lock_guard guard(lock_);
  return starts_;
}

SerialQueueRef FakeConnection::startedOn() const {
  std::lock_guard guard(lock_);
  return startedOn_;
}

int FakeConnection::cancelCount() const {
  std::lock_guard guard(lock_);
  return cancels_;
}

bool FakeConnection::hasStateHandler() const {
  std::lock_guard guard(lock_);
  return static_cast<bool>(stateHandler_);
}

std::vector<std::size_t> FakeConnection::receiveLengths() const {
  std::lock_guard guard(lock_);
  return receiveLengths_;
}

int FakeConnection::overlappingReceives() const {
  std::lock_guard guard(lock_);
  return overlapping_;
}

std::size_t FakeConnection::sendsInFlight() const {
  std::lock_guard guard(lock_);
  return sendsInFlight_.size();
}

std::vector<Bytes> FakeConnection::sentFrames() const {
  std::lock_guard guard(lock_);
  return sent_;
}

void FakeConnection::setStateHandler(StateHandler handler) {
  std::lock_guard guard(lock_);
  stateHandler_ = std::move(handler);
}

void FakeConnection::start(SerialQueueRef queue) {
  std::lock_guard guard(lock_);
  ++starts_;
  startedOn_ = std::move(queue);
  // Moves to preparing without telling the state handler; later states come from report() or
  // setStateQuietly().
  state_ = net::ConnectionState::preparing;
}

net::ConnectionState FakeConnection::state() const {
  std::lock_guard guard(lock_);
  return state_;
}

void FakeConnection::receive(std::size_t length, ReceiveCompletion completion) {
  {
    std::lock_guard guard(lock_);
    receiveLengths_.push_back(length);
    // The newer request takes the place of the older one, whose completion is then not called. The
    // counter lets a test notice this.
    if (pendingReceive_) ++overlapping_;
    pendingLength_ = length;
    pendingReceive_ = std::move(completion);
  }
  post([this, keep = shared_from_this()] { serveReceive(); });
}

void FakeConnection::send(SendBuffer bytes, SendCompletion completion) {
  std::lock_guard guard(lock_);
  // Copies the bytes, so the record does not depend on how long the caller's buffer lives.
  sent_.emplace_back(bytes.begin(), bytes.end());
  sendsInFlight_.push_back(std::move(completion));
}

void FakeConnection::cancel() {
  bool tell = false;
  {
    std::lock_guard guard(lock_);
    ++cancels_;
    // Once the connection is cancelled or failed, a further cancel() just raises the count.
    if (state_ != net::ConnectionState::cancelled && state_ != net::ConnectionState::failed) {
      tell = true;
      receiveError_ = cancelledError();
    }
    // Never started and no queue of its own: nobody is there to hear of it.
    if (tell && !queue_ && !startedOn_) {
      state_ = net::ConnectionState::cancelled;
      tell = false;
    }
  }
  if (!tell) return;
  // Both calls come after the lock is released, because post() asks queue(), which may take lock_.
  // The state report is posted ahead of this attempt to fail the receive, though an attempt
  // already waiting on the queue can pick up the error sooner.
  report(net::ConnectionState::cancelled);
  post([this, keep = shared_from_this()] { serveReceive(); });
}

void FakeConnection::serveReceive() {
  ReceiveCompletion completion;
  std::optional<Bytes> content;
  std::optional<net::NetError> error;
  {
    std::lock_guard guard(lock_);
    if (!pendingReceive_) return;
    // Set and cleared together with pendingReceive_, so it holds a value here.
    const std::size_t length = *pendingLength_;
    // The order of the cases matters: an error wins over buffered bytes, and bytes win over the
    // end of the stream. With 10 bytes buffered, the peer ended and receives of 4, the results are
    // 4, 4 and 2 bytes, then no content. An error is used up by one receive and leaves the buffer
    // as it was.
    if (receiveError_) {
      error = std::exchange(receiveError_, std::nullopt);
    } else if (inbound_.size() >= length) {
      content.emplace(inbound_.begin(), inbound_.begin() + static_cast<std::ptrdiff_t>(length));
      inbound_.erase(inbound_.begin(), inbound_.begin() + static_cast<std::ptrdiff_t>(length));
    } else if (ended_) {
      if (!inbound_.empty()) content.emplace(inbound_.begin(), inbound_.end());
      inbound_.clear();
    } else {
      return;  // wait for more from the peer
    }
    // Cleared before the completion runs, so a receive() made from inside it does not count as
    // overlapping.
    completion = std::exchange(pendingReceive_, nullptr);
    pendingLength_.reset();
  }
  completion(std::move(content), error);
}

void FakeConnection::setRemoteEndpoint(net::Endpoint endpoint) {
  std::lock_guard guard(lock_);
  remoteEndpoint_ = std::move(endpoint);
}

void FakeConnection::setKeyingMaterial(std::optional<Bytes> material) {
  std::lock_guard guard(lock_);
  keyingMaterial_ = std::move(material);
}

std::optional<Bytes> FakeConnection::exportKeyingMaterial(std::string_view, std::size_t) const {
  std::lock_guard guard(lock_);
  return keyingMaterial_;
}

SerialQueueRef FakeConnection::queue() const {
  // Read without the lock because queue_ is const. The fallback does lock, so this must not be
  // called with lock_ held.
  if (queue_) return queue_;
  std::lock_guard guard(lock_);
  return startedOn_;
}

void FakeConnection::post(std::function<void()> work) {
  // The queue is chosen at the time of the call, so a later start() on another queue does not move
  // work already posted.
  const auto target = queue();
  check(target != nullptr, "a fake connection without a queue must be started first");
  target->async(std::move(work));
}

std::optional<net::Endpoint> FakeConnection::remoteEndpoint() const {
  std::lock_guard guard(lock_);
  return remoteEndpoint_;
}

}  // namespace orva::test
