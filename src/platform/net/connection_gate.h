#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/dispatch/serial_queue.h"
#include "platform/net/connection.h"
#include "platform/net/net_error.h"

namespace orva::net {

// What a connection's callers on any thread share with its queue: the queue once started, the
// sends the queue has not taken yet, a receive made before start, whether a cancel was asked
// for, and how the connection ended. Every connection keeps the same promises here (completions
// in the order of the sends, nothing completing inside the call that asked, a failure the owner
// caused by cancelling never reported as news), so they are kept in one place.
class ConnectionGate {
 public:
  struct Send {
    SendBuffer bytes;
    Connection::SendCompletion completion;
  };
  struct Receive {
    std::size_t length = 0;
    Connection::ReceiveCompletion completion;
  };

  ConnectionState state() const { return state_.load(); }
  // Set on the queue only.
  void setState(ConnectionState state) { state_ = state; }
  bool finished() const;

  // On the queue: the connection is ready. True when sends wait and no turn is scheduled: the
  // caller's turn then counts as scheduled and should take them.
  bool becomeReady();

  // Keeps the queue and runs `begin` on it; a connection is started once.
  void start(SerialQueueRef queue, std::function<void()> begin);
  // The queue given to start; none before.
  SerialQueueRef queue() const;

  // Before start the receive waits for takeEarlyReceive(); after it, `deliver` gets it on the
  // queue, never inside this call: an owner that receives again from its completion would
  // otherwise go deeper with every buffered message.
  void receive(Receive receive, std::function<void(Receive)> deliver);
  // On the queue, as it begins.
  std::optional<Receive> takeEarlyReceive();

  // Queues the send. Once the connection has ended it fails on the queue; while it is ready and
  // no turn is scheduled, `pump` is scheduled to take the sends. A send made while a cancel is
  // on its way waits for it, so that completions keep the order of the sends.
  void send(Send send, std::function<void()> pump);
  // The next send for the queue to write; none when there is none or the sends can only fail,
  // and the turn is over then.
  std::optional<Send> takeNext();
  // Every waiting send, none when the sends can only fail; the turn is over.
  std::optional<std::deque<Send>> takeAll();

  enum class CancelStep { alreadyAsked, beforeStart, onQueue };
  // Marks the connection cancelled for every later send. Before start the state becomes
  // cancelled and `whileUnstarted` runs under the gate's lock (the queue reports it once
  // started); otherwise the caller ends the connection on the queue.
  CancelStep cancel(const std::function<void()>& whileUnstarted = {});

  struct Ending {
    ConnectionState end;
    std::optional<NetError> error;  // none when the owner had asked to cancel
    NetError failure;               // what sends and a receive fail with
    std::deque<Send> unsent;
  };
  // On the queue: the connection ends as `end`, or as cancelled when the owner asked first.
  Ending end(ConnectionState end, std::optional<NetError> error);

  struct EarlyEnding {
    NetError failure;
    std::deque<Send> unsent;
    std::optional<Receive> receive;
  };
  // On the queue, for a connection cancelled before it was started.
  EarlyEnding endBeforeStart();

  // On the queue, when nothing more can be sent (the peer closed) while receiving goes on: every
  // later send fails with `why` (unless the sends failed already); gives the sends that waited.
  std::deque<Send> stopSending(NetError why);

  // What a receive after the end fails with.
  NetError endError() const;

  // Completes each send with `failure`, in order.
  static void fail(std::deque<Send>& sends, const NetError& failure);
  // What an owner's cancel ends sends and a receive with.
  static NetError cancelledError();

 private:
  mutable std::mutex lock_;
  SerialQueueRef queue_;
  bool started_ = false;
  bool cancelRequested_ = false;
  std::optional<NetError> sendError_;  // set once sends can only fail
  bool ended_ = false;                 // the queue has failed every send made so far
  std::deque<Send> sends_;
  bool turnScheduled_ = false;  // a write turn is scheduled or running
  std::optional<Receive> receiveBeforeStart_;
  std::atomic<ConnectionState> state_{ConnectionState::setup};
};

}  // namespace orva::net
