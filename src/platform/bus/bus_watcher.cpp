#include "platform/bus/bus_watcher.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <cstring>
#include <map>
#include <optional>

#include "platform/dispatch/reconnect_backoff.h"
#include "platform/log/logger.h"

namespace orva {
namespace {

using Ended = std::shared_ptr<std::atomic<bool>>;

// Messages worked through before the queue takes other work: a peer flooding the bus with
// signals slows the watcher down, never the rest of its queue.
constexpr int kMessagesPerTurn = 64;

const char* nullIfEmpty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

std::uint64_t microseconds(std::chrono::milliseconds span) {
  const auto count = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
  return count > 0 ? static_cast<std::uint64_t>(count) : 1;  // 0 would mean sd-bus's default
}

std::string errnoText(int negativeErrno) { return std::strerror(-negativeErrno); }

bool nobodyAnswersFor(const sd_bus_error* error) {
  return sd_bus_error_has_names(error, SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER,
                                SD_BUS_ERROR_UNKNOWN_METHOD, SD_BUS_ERROR_UNKNOWN_OBJECT,
                                SD_BUS_ERROR_UNKNOWN_INTERFACE);
}

bool isTimeout(const sd_bus_error* error) {
  return sd_bus_error_has_names(error, SD_BUS_ERROR_NO_REPLY, SD_BUS_ERROR_TIMEOUT);
}

// An error answer as our typed failure. sd-bus answers the calls still open on a connection that
// broke with an error of its own, which is the bus going away, not the service refusing.
BusCallError failureOf(sd_bus_message* reply, const std::string& member) {
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  const std::string why =
      error != nullptr && error->message != nullptr ? error->message : "an error without words";
  const auto description = member + ": " + why;
  if (sd_bus_is_open(sd_bus_message_get_bus(reply)) <= 0) {
    return {BusCallError::Kind::unreachable, description};
  }
  if (isTimeout(error)) return {BusCallError::Kind::timedOut, description};
  if (nobodyAnswersFor(error)) return {BusCallError::Kind::noService, description};
  return {BusCallError::Kind::refused, description};
}

// Runs `work` on `target` unless the watcher has ended by then.
void deliver(const QueueRef& target, const Ended& ended, Work work) {
  target->async([ended, work = std::move(work)] {
    if (!ended->load()) work();
  });
}

// A call waiting for its answer. sd-bus owns it through the call's slot and frees it with the
// slot, after the answer or with the connection, so every call is answered exactly once.
class PendingCall {
 public:
  PendingCall(std::string member, QueueRef target,
              std::shared_ptr<BusWatcher::ReplyHandler> handler, Ended ended)
      : member_(std::move(member)),
        target_(std::move(target)),
        handler_(std::move(handler)),
        ended_(std::move(ended)) {}
  ~PendingCall() {
    if (!answered_) {
      answer(BusCallError{BusCallError::Kind::unreachable,
                          member_ + ": the connection closed before the answer"});
    }
  }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  const std::string& member() const { return member_; }

  void answer(BusWatcher::CallResult result) {
    answered_ = true;
    deliver(target_, ended_,
            [handler = handler_, result = std::move(result)] { (*handler)(result); });
  }

  static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
    auto* call = static_cast<PendingCall*>(userdata);
    if (sd_bus_message_is_method_error(reply, nullptr)) {
      call->answer(failureOf(reply, call->member()));
    } else if (auto copy = BusMessage::copyOf(reply)) {
      call->answer(std::move(*copy));
    } else {
      call->answer(BusCallError{BusCallError::Kind::refused,
                                call->member() + ": the answer could not be read"});
    }
    return 0;
  }

  static void free(void* userdata) { delete static_cast<PendingCall*>(userdata); }

 private:
  std::string member_;
  QueueRef target_;
  std::shared_ptr<BusWatcher::ReplyHandler> handler_;
  Ended ended_;
  bool answered_ = false;
};

}  // namespace

// The watcher's state, confined to its queue. Callers reach it only through work posted there.
class BusWatcher::Core : public std::enable_shared_from_this<Core> {
 public:
  struct Subscriber {
    Match match;
    QueueRef target;
    std::shared_ptr<const SignalHandler> handler;
    std::shared_ptr<std::atomic<bool>> live;
    Ended ended;
    const Logger* log = nullptr;
    sd_bus_slot* slot = nullptr;  // while the match is on the current connection
  };
  struct StateWatcher {
    QueueRef target;
    std::shared_ptr<const StateHandler> handler;
    std::shared_ptr<std::atomic<bool>> live;
  };

  Core(SerialQueueRef queue, Options options, Ended ended)
      : queue_(std::move(queue)),
        options_(options),
        ended_(std::move(ended)),
        log_(options.logCategory),
        timer_(queue_->context()),
        backoff_(options.firstRetry, options.longestRetry) {}
  ~Core() { closeConnection(); }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // From any thread.
  std::uint64_t nextId() { return lastId_.fetch_add(1) + 1; }
  void post(Work work) { queue_->async(std::move(work)); }

  // The rest on the queue.
  void connect();
  void shutdown();
  void addSubscriber(std::uint64_t id, Subscriber subscriber);
  void addStateWatcher(std::uint64_t id, StateWatcher watcher);
  void forget(std::uint64_t id);
  void call(Call call, const QueueRef& target, std::shared_ptr<ReplyHandler> handler);

 private:
  const char* busName() const { return options_.bus == Bus::system ? "system bus" : "session bus"; }

  void installMatch(Subscriber& subscriber);
  // Why the greeting could not be sent, if it could not.
  std::optional<std::string> greet();
  void greeted(sd_bus_message* reply);
  void pump();
  void rearm();
  void waitFor(asio::posix::stream_descriptor::wait_type what, bool& armed);
  void armTimer(std::uint64_t until);
  void lose(const std::string& why);
  void scheduleRetry(Uptime at);
  void closeConnection();
  void report(State state);
  void report(State state, const StateWatcher& watcher);

  static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error* error);
  static int onMatchInstalled(sd_bus_message* reply, void* userdata, sd_bus_error* error);
  static int onGreeted(sd_bus_message* reply, void* userdata, sd_bus_error* error);

  SerialQueueRef queue_;
  const Options options_;
  const Ended ended_;
  const Logger log_;
  std::atomic<std::uint64_t> lastId_{0};

  std::map<std::uint64_t, Subscriber> subscribers_;  // nodes stay put: sd-bus holds pointers
  std::map<std::uint64_t, StateWatcher> stateWatchers_;

  sd_bus* bus_ = nullptr;
  // Counts connections, so that waits of a closed one do nothing when they complete.
  std::uint64_t generation_ = 0;
  std::unique_ptr<asio::posix::stream_descriptor> socket_;
  bool readArmed_ = false;
  bool writeArmed_ = false;
  // sd-bus's own deadlines (call timeouts) run on the machine's monotonic clock, as sd-bus reads
  // it.
  asio::steady_timer timer_;
  std::optional<asio::steady_timer::time_point> timerDeadline_;

  bool connected_ = false;
  bool quietFailures_ = false;  // a failed try was logged already
  ReconnectBackoff backoff_;
  WorkItemRef retry_;
  bool shutDown_ = false;
};

void BusWatcher::Core::connect() {
  retry_.reset();
  if (shutDown_) return;
  sd_bus* bus = nullptr;
  // Opening does not wait for the bus: the greeting is sent and answered through the loop.
  int result = options_.bus == Bus::system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
  if (result < 0) {
    lose("cannot connect: " + errnoText(result));
    return;
  }
  bus_ = bus;
  ++generation_;
  const int socket = sd_bus_get_fd(bus_);
  if (socket < 0) {
    lose("no socket to watch: " + errnoText(socket));
    return;
  }
  socket_ = std::make_unique<asio::posix::stream_descriptor>(queue_->context(), socket);
  for (auto& [id, subscriber] : subscribers_) installMatch(subscriber);
  if (auto failed = greet()) {
    lose(*failed);
    return;
  }
  pump();
}

void BusWatcher::Core::shutdown() {
  shutDown_ = true;
  if (retry_) retry_->cancel();
  retry_.reset();
  closeConnection();
  subscribers_.clear();
  stateWatchers_.clear();
}

void BusWatcher::Core::addSubscriber(std::uint64_t id, Subscriber subscriber) {
  if (shutDown_) return;
  subscriber.ended = ended_;
  subscriber.log = &log_;
  Subscriber& added = subscribers_.insert_or_assign(id, std::move(subscriber)).first->second;
  if (bus_ == nullptr) return;  // put in place with the next connection
  installMatch(added);
  rearm();
}

void BusWatcher::Core::addStateWatcher(std::uint64_t id, StateWatcher watcher) {
  if (shutDown_) return;
  const StateWatcher& added = stateWatchers_.insert_or_assign(id, std::move(watcher)).first->second;
  if (connected_) report(State::connected, added);
}

void BusWatcher::Core::forget(std::uint64_t id) {
  if (auto found = subscribers_.find(id); found != subscribers_.end()) {
    // Also asks the bus to stop sending what only this match wanted.
    sd_bus_slot_unref(found->second.slot);
    subscribers_.erase(found);
    if (bus_ != nullptr) rearm();
  }
  stateWatchers_.erase(id);
}

void BusWatcher::Core::call(Call call, const QueueRef& target,
                            std::shared_ptr<ReplyHandler> handler) {
  auto pending = std::make_unique<PendingCall>(call.member, target, std::move(handler), ended_);
  if (bus_ == nullptr) {
    pending->answer(BusCallError{BusCallError::Kind::unreachable,
                                 call.member + ": the " + busName() + " is not reachable"});
    return;
  }
  sd_bus_message* request = nullptr;
  int result = sd_bus_message_new_method_call(bus_, &request, nullIfEmpty(call.destination),
                                              call.path.c_str(), nullIfEmpty(call.interface),
                                              call.member.c_str());
  if (result >= 0 && call.arguments) result = call.arguments(request);
  sd_bus_slot* slot = nullptr;
  if (result >= 0) {
    result = sd_bus_call_async(bus_, &slot, request, &PendingCall::onReply, pending.get(),
                               microseconds(options_.callTimeout));
  }
  sd_bus_message_unref(request);
  if (result < 0) {
    // A connection whose end has not been worked through yet takes no more calls.
    const auto kind =
        sd_bus_is_open(bus_) > 0 ? BusCallError::Kind::refused : BusCallError::Kind::unreachable;
    pending->answer(
        BusCallError{kind, call.member + ": cannot make the call: " + errnoText(result)});
    return;
  }
  // From here on the slot owns the call; the bus holds the slot until the answer.
  sd_bus_slot_set_destroy_callback(slot, &PendingCall::free);
  pending.release();
  sd_bus_slot_set_floating(slot, 1);
  sd_bus_slot_unref(slot);
  rearm();  // the call may wait in sd-bus for the socket to take it
}

void BusWatcher::Core::installMatch(Subscriber& subscriber) {
  const Match& match = subscriber.match;
  const int result = sd_bus_match_signal_async(
      bus_, &subscriber.slot, nullIfEmpty(match.sender), nullIfEmpty(match.path),
      nullIfEmpty(match.interface), nullIfEmpty(match.member), &Core::onSignal,
      &Core::onMatchInstalled, &subscriber);
  if (result < 0) {
    subscriber.slot = nullptr;
    log_.error("cannot listen for {}.{} on the {}: {}", match.interface, match.member, busName(),
               errnoText(result));
  }
}

// The bus works through a connection's messages in order, so its answer to this call comes after
// it has put every match sent before in place: from then on no signal for them is missed.
std::optional<std::string> BusWatcher::Core::greet() {
  sd_bus_message* ping = nullptr;
  int result =
      sd_bus_message_new_method_call(bus_, &ping, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus.Peer", "Ping");
  if (result >= 0) {
    result = sd_bus_call_async(bus_, nullptr, ping, &Core::onGreeted, this,
                               microseconds(options_.callTimeout));
  }
  sd_bus_message_unref(ping);
  if (result < 0) return "cannot greet the bus: " + errnoText(result);
  return std::nullopt;
}

void BusWatcher::Core::greeted(sd_bus_message* reply) {
  if (sd_bus_is_open(bus_) <= 0) return;  // the loss is taken care of where it shows
  if (sd_bus_message_is_method_error(reply, nullptr) &&
      isTimeout(sd_bus_message_get_error(reply))) {
    // Not from inside sd-bus's own processing: the connection is closed from the queue.
    post([self = shared_from_this(), generation = generation_] {
      if (generation == self->generation_) self->lose("the bus does not answer");
    });
    return;
  }
  connected_ = true;
  quietFailures_ = false;
  backoff_.connected(queue_->clock().uptime());
  log_.notice("{} reached", busName());
  report(State::connected);
}

void BusWatcher::Core::pump() {
  if (bus_ == nullptr) return;
  int result = 0;
  for (int turn = 0; turn < kMessagesPerTurn; ++turn) {
    result = sd_bus_process(bus_, nullptr);
    if (result <= 0) break;
  }
  if (result < 0) {
    lose(errnoText(result));
    return;
  }
  if (result > 0) {
    // More may be waiting: go on after whatever else the queue holds.
    post([self = shared_from_this(), generation = generation_] {
      if (generation == self->generation_) self->pump();
    });
    return;
  }
  if (sd_bus_is_open(bus_) <= 0) {
    lose("the connection closed");
    return;
  }
  rearm();
}

// Waits for what sd-bus waits for now: the socket to bring something, to take what is queued
// for it, or the next deadline of sd-bus's own.
void BusWatcher::Core::rearm() {
  const int events = sd_bus_get_events(bus_);
  if (events < 0) {
    lose(errnoText(events));
    return;
  }
  if (events & POLLIN) waitFor(asio::posix::stream_descriptor::wait_read, readArmed_);
  if (events & POLLOUT) waitFor(asio::posix::stream_descriptor::wait_write, writeArmed_);
  std::uint64_t until = 0;
  const int result = sd_bus_get_timeout(bus_, &until);
  if (result < 0) {
    lose(errnoText(result));
    return;
  }
  armTimer(until);
}

void BusWatcher::Core::waitFor(asio::posix::stream_descriptor::wait_type what, bool& armed) {
  if (armed) return;
  armed = true;
  socket_->async_wait(what, [self = shared_from_this(), generation = generation_,
                             &armed](const std::error_code& error) {
    if (generation != self->generation_) return;
    armed = false;
    if (error == asio::error::operation_aborted) return;
    if (error) {
      self->lose(error.message());
      return;
    }
    self->pump();
  });
}

void BusWatcher::Core::armTimer(std::uint64_t until) {
  if (until == UINT64_MAX) {
    if (timerDeadline_) timer_.cancel();
    timerDeadline_.reset();
    return;
  }
  // sd-bus gives the deadline on CLOCK_MONOTONIC, the clock steady_clock reads on Linux.
  const asio::steady_timer::time_point deadline{std::chrono::microseconds(until)};
  if (timerDeadline_ == deadline) return;
  timerDeadline_ = deadline;
  timer_.expires_at(deadline);
  timer_.async_wait([self = shared_from_this(), generation = generation_,
                     deadline](const std::error_code& error) {
    if (error || generation != self->generation_) return;
    if (self->timerDeadline_ == deadline) self->timerDeadline_.reset();
    self->pump();
  });
}

void BusWatcher::Core::lose(const std::string& why) {
  const bool wasConnected = connected_;
  closeConnection();
  if (shutDown_) return;
  const Uptime now = queue_->clock().uptime();
  const Uptime next = wasConnected ? backoff_.lost(now) : backoff_.failed(now);
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
  // The retry is set before anyone hears of the loss.
  scheduleRetry(next);
  if (wasConnected) {
    log_.notice("{} lost ({}); trying again in {} ms", busName(), why, wait);
    report(State::disconnected);
  } else if (!quietFailures_) {
    quietFailures_ = true;
    log_.notice("{} not reached ({}); trying again in {} ms", busName(), why, wait);
  } else {
    log_.info("{} still not reached ({}); trying again in {} ms", busName(), why, wait);
  }
}

void BusWatcher::Core::scheduleRetry(Uptime at) {
  if (retry_) retry_->cancel();
  std::weak_ptr<Core> weak = weak_from_this();
  retry_ = queue_->asyncAfter(at - queue_->clock().uptime(), [weak] {
    if (auto self = weak.lock()) self->connect();
  });
}

void BusWatcher::Core::closeConnection() {
  ++generation_;
  connected_ = false;
  if (socket_) {
    // The socket is sd-bus's to close.
    std::error_code ignored;
    socket_->cancel(ignored);
    socket_->release();
    socket_.reset();
  }
  readArmed_ = writeArmed_ = false;
  if (timerDeadline_) timer_.cancel();
  timerDeadline_.reset();
  // A match holds the connection: they go first, so that closing frees it and, with it, the
  // calls still waiting, which then hear that the bus went away.
  for (auto& [id, subscriber] : subscribers_) subscriber.slot = sd_bus_slot_unref(subscriber.slot);
  // Closed without flushing: a bus that stopped reading must not hold the queue up.
  if (bus_ != nullptr) sd_bus_close_unref(bus_);
  bus_ = nullptr;
}

void BusWatcher::Core::report(State state) {
  for (const auto& [id, watcher] : stateWatchers_) report(state, watcher);
}

void BusWatcher::Core::report(State state, const StateWatcher& watcher) {
  deliver(watcher.target, ended_, [handler = watcher.handler, live = watcher.live, state] {
    if (live->load()) (*handler)(state);
  });
}

int BusWatcher::Core::onSignal(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
  const auto* subscriber = static_cast<const Subscriber*>(userdata);
  auto copy = BusMessage::copyOf(message);
  if (!copy) {
    subscriber->log->info("a {}.{} signal could not be read", subscriber->match.interface,
                          subscriber->match.member);
    return 0;
  }
  deliver(subscriber->target, subscriber->ended,
          [handler = subscriber->handler, live = subscriber->live, message = std::move(*copy)] {
            if (live->load()) (*handler)(message);
          });
  return 0;  // other matches may want the same signal
}

int BusWatcher::Core::onMatchInstalled(sd_bus_message* reply, void* userdata,
                                       sd_bus_error* /*error*/) {
  if (!sd_bus_message_is_method_error(reply, nullptr)) return 0;
  const auto* subscriber = static_cast<const Subscriber*>(userdata);
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  subscriber->log->error("the bus refused to send {}.{} signals: {}", subscriber->match.interface,
                         subscriber->match.member,
                         error != nullptr && error->message != nullptr ? error->message : "");
  return 0;
}

int BusWatcher::Core::onGreeted(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
  static_cast<Core*>(userdata)->greeted(reply);
  return 0;
}

BusWatcher::Subscription::Subscription(std::weak_ptr<BusWatcher::Core> core, std::uint64_t id,
                                       std::shared_ptr<std::atomic<bool>> live)
    : core_(std::move(core)), id_(id), live_(std::move(live)) {}

BusWatcher::Subscription::~Subscription() { cancel(); }

BusWatcher::Subscription::Subscription(Subscription&& other) noexcept
    : core_(std::move(other.core_)), id_(other.id_), live_(std::move(other.live_)) {}

BusWatcher::Subscription& BusWatcher::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    cancel();
    core_ = std::move(other.core_);
    id_ = other.id_;
    live_ = std::move(other.live_);
  }
  return *this;
}

void BusWatcher::Subscription::cancel() {
  if (!live_) return;
  live_->store(false);
  live_.reset();
  if (auto core = core_.lock()) {
    core->post([core, id = id_] { core->forget(id); });
  }
  core_.reset();
}

bool BusWatcher::Subscription::active() const { return live_ != nullptr; }

BusWatcher::BusWatcher(SerialQueueRef queue, Options options)
    : queue_(std::move(queue)),
      ended_(std::make_shared<std::atomic<bool>>(false)),
      core_(std::make_shared<Core>(queue_, options, ended_)) {
  queue_->async([core = core_] { core->connect(); });
}

BusWatcher::~BusWatcher() {
  ended_->store(true);
  queue_->async([core = std::move(core_)] { core->shutdown(); });
}

BusWatcher::Subscription BusWatcher::subscribe(Match match, QueueRef target,
                                               SignalHandler handler) {
  auto live = std::make_shared<std::atomic<bool>>(true);
  const auto id = core_->nextId();
  Core::Subscriber subscriber;
  subscriber.match = std::move(match);
  subscriber.target = std::move(target);
  subscriber.handler = std::make_shared<const SignalHandler>(std::move(handler));
  subscriber.live = live;
  queue_->async([core = core_, id, subscriber = std::move(subscriber)] {
    core->addSubscriber(id, subscriber);
  });
  return Subscription(core_, id, std::move(live));
}

BusWatcher::Subscription BusWatcher::watchState(QueueRef target, StateHandler handler) {
  auto live = std::make_shared<std::atomic<bool>>(true);
  const auto id = core_->nextId();
  Core::StateWatcher watcher{std::move(target),
                             std::make_shared<const StateHandler>(std::move(handler)), live};
  queue_->async(
      [core = core_, id, watcher = std::move(watcher)] { core->addStateWatcher(id, watcher); });
  return Subscription(core_, id, std::move(live));
}

void BusWatcher::call(Call call, QueueRef target, ReplyHandler handler) {
  queue_->async([core = core_, call = std::move(call), target = std::move(target),
                 handler = std::make_shared<ReplyHandler>(std::move(handler))] {
    core->call(call, target, handler);
  });
}

}  // namespace orva
