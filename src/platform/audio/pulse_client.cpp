/*
 * Turns PulseAudio's callback interface into blocking calls. A threaded main loop runs the
 * callbacks; each public request builds a PulseRequest on its own stack and gives runRequest a
 * function that issues the operation. runRequest connects when needed, then waits until a callback
 * fills in the answer, the time runs out or the connection fails. The main loop's lock guards the
 * context, the requests and the event handler. A lost connection is replaced by the next request,
 * which also restores the event subscription.
 */
#include "platform/audio/pulse_client.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <string_view>
#include <utility>

#include "platform/check.h"

namespace orva::audio {

// One request on its way to the server and its answer. Every callback runs on the client's thread
// with the client locked, and wakes the waiting caller.
struct PulseRequest {
  pa_threaded_mainloop* mainloop = nullptr;
  bool done = false;
  bool succeeded = true;
  bool timedOut = false;
  std::string text;
  std::uint32_t index = PulseClient::kNoIndex;
  std::vector<SinkInfo> sinks;
  std::vector<SinkInputInfo> inputs;

  // Sets the result before waking the waiter. The signal wakes everyone waiting on this main loop,
  // so each waiter checks its own request's flags again.
  void finish(bool success) {
    succeeded = success;
    done = true;
    pa_threaded_mainloop_signal(mainloop, 0);
  }
};

namespace {

constexpr pa_usec_t microseconds(std::chrono::milliseconds duration) {
  return static_cast<pa_usec_t>(duration.count()) * 1000;
}

// A property missing from the server's list comes back as null; here and in equals() that counts
// as no match.
bool contains(const char* text, std::string_view part) {
  return text != nullptr && std::string_view(text).find(part) != std::string_view::npos;
}

bool equals(const char* text, std::string_view expected) {
  return text != nullptr && std::string_view(text) == expected;
}

// The order of the tests matters: HDMI outputs commonly sit on the PCI bus, so they must be
// recognised before the built-in case. Bus "pci" with a port named "hdmi-output-0" gives hdmi,
// while "pci" with "analog-output" gives builtIn.
SinkTransport transportOf(const pa_sink_info& info) {
  const char* bus = pa_proplist_gets(info.proplist, PA_PROP_DEVICE_BUS);
  if (equals(bus, "bluetooth")) return SinkTransport::bluetooth;
  if (equals(bus, "usb")) return SinkTransport::usb;
  const char* profile = pa_proplist_gets(info.proplist, PA_PROP_DEVICE_PROFILE_NAME);
  const char* port = info.active_port != nullptr ? info.active_port->name : nullptr;
  if (contains(profile, "hdmi") || contains(port, "hdmi")) return SinkTransport::hdmi;
  if (equals(bus, "pci") || equals(bus, "isa") || equals(bus, "platform")) {
    return SinkTransport::builtIn;
  }
  if (equals(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_CLASS), "abstract")) {
    return SinkTransport::virtualDevice;
  }
  return SinkTransport::other;
}

// Leaves `done` untouched, so that the waiter can tell running out of time from an answer.
void timerFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* request) {
  auto& waiting = *static_cast<PulseRequest*>(request);
  waiting.timedOut = true;
  pa_threaded_mainloop_signal(waiting.mainloop, 0);
}

void succeeded(pa_context*, int success, void* request) {
  static_cast<PulseRequest*>(request)->finish(success != 0);
}

void serverInfoArrived(pa_context*, const pa_server_info* info, void* request) {
  auto& waiting = *static_cast<PulseRequest*>(request);
  // A server without a default sink still counts as an answer: the text stays empty and callers
  // must expect that.
  if (info != nullptr && info->default_sink_name != nullptr) waiting.text = info->default_sink_name;
  waiting.finish(info != nullptr);
}

void sinkArrived(pa_context*, const pa_sink_info* info, int last, void* request) {
  auto& waiting = *static_cast<PulseRequest*>(request);
  // List callbacks run once per item with `last` at 0, then once more with a positive value at the
  // end or a negative one on error. That final call carries no item, so it must return before
  // `info` is read.
  if (last != 0) return waiting.finish(last > 0);
  waiting.sinks.push_back(SinkInfo{info->index, info->name != nullptr ? info->name : "",
                                   info->owner_module, transportOf(*info)});
}

void monitorArrived(pa_context*, const pa_sink_info* info, int last, void* request) {
  auto& waiting = *static_cast<PulseRequest*>(request);
  // A sink that reports no monitor source makes the request fail, so a caller never gets an empty
  // name as success.
  if (last != 0) return waiting.finish(last > 0 && !waiting.text.empty());
  if (info->monitor_source_name != nullptr) waiting.text = info->monitor_source_name;
}

void sinkInputArrived(pa_context*, const pa_sink_input_info* info, int last, void* request) {
  auto& waiting = *static_cast<PulseRequest*>(request);
  if (last != 0) return waiting.finish(last > 0);
  waiting.inputs.push_back(SinkInputInfo{info->index, info->sink, info->client});
}

void moduleLoaded(pa_context*, std::uint32_t index, void* request) {
  auto& waiting = *static_cast<PulseRequest*>(request);
  waiting.index = index;
  waiting.finish(index != PA_INVALID_INDEX);
}

// The type packs two fields: the low four bits name the facility, the next two the kind of event.
// 0x20 is a removed sink and 0x02 a new sink input, while 0x12, a changed sink input, gives
// nothing.
std::optional<ServerEvent> eventOf(pa_subscription_event_type_t type) {
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) return ServerEvent::serverChanged;
  if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
    if (kind == PA_SUBSCRIPTION_EVENT_NEW) return ServerEvent::sinkAdded;
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) return ServerEvent::sinkRemoved;
    return ServerEvent::sinkChanged;
  }
  if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT && kind == PA_SUBSCRIPTION_EVENT_NEW) {
    return ServerEvent::streamAdded;
  }
  return std::nullopt;
}

// Has to cover each facility eventOf() translates; one left out here would never be reported.
constexpr auto kSubscriptionMask = static_cast<pa_subscription_mask_t>(
    PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT);

}  // namespace

SoundServerError pulseError(SoundServerError::Kind kind, int code) {
  const char* text = pa_strerror(code);
  return SoundServerError{kind, code, text != nullptr ? text : "unknown sound server error"};
}

// Only starts the main loop's thread; the connection is made by the first call that needs it.
std::shared_ptr<PulseClient> PulseClient::make(std::string applicationName) {
  std::shared_ptr<PulseClient> client(new PulseClient(std::move(applicationName)));
  client->start();
  return client;
}

PulseClient::PulseClient(std::string applicationName)
    : applicationName_(std::move(applicationName)) {}

void PulseClient::start() {
  mainloop_ = pa_threaded_mainloop_new();
  check(mainloop_ != nullptr, "cannot create the sound server client's main loop");
  pa_threaded_mainloop_set_name(mainloop_, "qba.pulse");
  check(pa_threaded_mainloop_start(mainloop_) == 0, "cannot start the sound server client");
}

PulseClient::~PulseClient() {
  if (mainloop_ == nullptr) return;
  pa_threaded_mainloop_lock(mainloop_);
  // The context is dropped under the lock while the loop still runs. The lock has to be released
  // before the stop, which waits for the loop's thread, and that thread needs the lock to finish.
  dropContext();
  pa_threaded_mainloop_unlock(mainloop_);
  pa_threaded_mainloop_stop(mainloop_);
  pa_threaded_mainloop_free(mainloop_);
}

PulseClient::Lock::Lock(PulseClient& client) : client_(client) {
  pa_threaded_mainloop_lock(client_.mainloop_);
}

PulseClient::Lock::~Lock() { pa_threaded_mainloop_unlock(client_.mainloop_); }

bool PulseClient::onClientThread() const { return pa_threaded_mainloop_in_thread(mainloop_) != 0; }

// Only wakes the waiters; connectLocked() and runRequest() read the new state themselves.
void PulseClient::contextStateChanged(pa_context*, void* self) {
  pa_threaded_mainloop_signal(static_cast<PulseClient*>(self)->mainloop_, 0);
}

void PulseClient::dropContext() {
  if (context_ == nullptr) return;
  // The callbacks go first, because disconnecting changes the state and would otherwise call back
  // into this client during teardown.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

// Must be called with the lock held and off the client's thread. It reuses a good context,
// replaces a failed or terminated one, and waits up to kConnectTimeout for it to become ready. On
// failure the context is dropped, so the next call starts afresh.
std::optional<SoundServerError> PulseClient::connectLocked() {
  if (context_ != nullptr && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) dropContext();
  if (context_ == nullptr) {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), applicationName_.c_str());
    if (context_ == nullptr) {
      return SoundServerError{SoundServerError::Kind::unreachable, 0,
                              "cannot create a sound server connection"};
    }
    pa_context_set_state_callback(context_, &PulseClient::contextStateChanged, this);
    // Never start a server of our own: the user's is the one whose sound matters.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      auto error = pulseError(SoundServerError::Kind::unreachable, pa_context_errno(context_));
      dropContext();
      return error;
    }
  }
  PulseRequest request;
  request.mainloop = mainloop_;
  pa_time_event* timer = pa_context_rttime_new(
      context_, pa_rtclock_now() + microseconds(kConnectTimeout), &timerFired, &request);
  pa_context_state_t state = pa_context_get_state(context_);
  while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state) && !request.timedOut) {
    // Releases the lock while it sleeps, so that the loop's thread can run callbacks, and takes it
    // again before returning. Wakes meant for others also end it, hence the state is read again
    // each time.
    pa_threaded_mainloop_wait(mainloop_);
    state = pa_context_get_state(context_);
  }
  // The timer points at the request on this stack, so it must be gone before the function returns.
  pa_threaded_mainloop_get_api(mainloop_)->time_free(timer);
  if (state == PA_CONTEXT_READY) {
    resubscribeLocked();
    return std::nullopt;
  }
  auto error = request.timedOut
                   ? SoundServerError{SoundServerError::Kind::timedOut, 0,
                                      "the sound server did not answer in time"}
                   : pulseError(SoundServerError::Kind::unreachable, pa_context_errno(context_));
  dropContext();
  return error;
}

// The Lock argument makes the caller show that it holds the lock; the context is to be used only
// while that lock lives.
SoundResult<pa_context*> PulseClient::readyContext(Lock&) {
  if (auto error = connectLocked()) return *error;
  return context_;
}

std::optional<SoundServerError> PulseClient::runRequest(
    PulseRequest& request, const std::function<pa_operation*(pa_context*)>& issue) {
  // The client's thread delivers the answers, so waiting on it would block the very callback being
  // waited for.
  if (onClientThread()) {
    return SoundServerError{SoundServerError::Kind::refused, 0,
                            "a sound server request from the client's own thread"};
  }
  Lock lock(*this);
  if (auto error = connectLocked()) return error;
  request.mainloop = mainloop_;
  pa_operation* operation = issue(context_);
  if (operation == nullptr) {
    return pulseError(SoundServerError::Kind::refused, pa_context_errno(context_));
  }
  pa_time_event* timer = pa_context_rttime_new(
      context_, pa_rtclock_now() + microseconds(kRequestTimeout), &timerFired, &request);
  // An operation also stops running when its connection dies, with no answer given. That ends the
  // loop with both flags unset and is reported below as unreachable.
  while (!request.done && !request.timedOut &&
         pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    pa_threaded_mainloop_wait(mainloop_);
  }
  pa_threaded_mainloop_get_api(mainloop_)->time_free(timer);
  // `done` is tested before `timedOut`, so an answer that arrives just as the timer fires still
  // counts.
  if (!request.done) {
    // Cancelling makes sure the callback never runs with the request gone.
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (request.timedOut) {
      return SoundServerError{SoundServerError::Kind::timedOut, 0,
                              "the sound server did not answer in time"};
    }
    return pulseError(SoundServerError::Kind::unreachable, pa_context_errno(context_));
  }
  pa_operation_unref(operation);
  if (!request.succeeded) {
    return pulseError(SoundServerError::Kind::refused, pa_context_errno(context_));
  }
  return std::nullopt;
}

SoundResult<std::string> PulseClient::defaultSinkName() {
  PulseRequest request;
  if (auto error = runRequest(request, [&](pa_context* context) {
        return pa_context_get_server_info(context, &serverInfoArrived, &request);
      })) {
    return *error;
  }
  // Moved explicitly, since a member of a local object would otherwise be copied into the result.
  return std::move(request.text);
}

SoundResult<std::vector<SinkInfo>> PulseClient::sinks() {
  PulseRequest request;
  if (auto error = runRequest(request, [&](pa_context* context) {
        return pa_context_get_sink_info_list(context, &sinkArrived, &request);
      })) {
    return *error;
  }
  return std::move(request.sinks);
}

SoundResult<std::vector<SinkInputInfo>> PulseClient::sinkInputs() {
  PulseRequest request;
  if (auto error = runRequest(request, [&](pa_context* context) {
        return pa_context_get_sink_input_info_list(context, &sinkInputArrived, &request);
      })) {
    return *error;
  }
  return std::move(request.inputs);
}

SoundResult<std::string> PulseClient::monitorOf(const std::string& sink) {
  PulseRequest request;
  if (auto error = runRequest(request, [&](pa_context* context) {
        return pa_context_get_sink_info_by_name(context, sink.c_str(), &monitorArrived, &request);
      })) {
    return *error;
  }
  return std::move(request.text);
}

// Success means that the server accepted the request, as reported to succeeded(); the default sink
// is not read back.
std::optional<SoundServerError> PulseClient::setDefaultSink(const std::string& name) {
  PulseRequest request;
  return runRequest(request, [&](pa_context* context) {
    return pa_context_set_default_sink(context, name.c_str(), &succeeded, &request);
  });
}

std::optional<SoundServerError> PulseClient::moveSinkInput(std::uint32_t index,
                                                           const std::string& sinkName) {
  PulseRequest request;
  return runRequest(request, [&](pa_context* context) {
    return pa_context_move_sink_input_by_name(context, index, sinkName.c_str(), &succeeded,
                                              &request);
  });
}

SoundResult<std::uint32_t> PulseClient::loadModule(const std::string& name,
                                                   const std::string& arguments) {
  PulseRequest request;
  if (auto error = runRequest(request, [&](pa_context* context) {
        return pa_context_load_module(context, name.c_str(), arguments.c_str(), &moduleLoaded,
                                      &request);
      })) {
    return *error;
  }
  // Names the loaded module, not the sink it creates; this is the index unloadModule() takes.
  return request.index;
}

std::optional<SoundServerError> PulseClient::unloadModule(std::uint32_t index) {
  PulseRequest request;
  return runRequest(request, [&](pa_context* context) {
    return pa_context_unload_module(context, index, &succeeded, &request);
  });
}

void PulseClient::setEventHandler(EventHandler handler) {
  // Events are delivered with this lock held, so once this returns the previous handler is neither
  // running nor called again.
  Lock lock(*this);
  eventHandler_ = std::move(handler);
}

std::optional<SoundServerError> PulseClient::setSubscribed(bool subscribed) {
  {
    Lock lock(*this);
    // Stored before the server is asked, and kept even if the request fails, so that later
    // connections follow the latest wish.
    subscribed_ = subscribed;
  }
  PulseRequest request;
  return runRequest(request, [&](pa_context* context) {
    return pa_context_subscribe(context, subscribed ? kSubscriptionMask : PA_SUBSCRIPTION_MASK_NULL,
                                &succeeded, &request);
  });
}

void PulseClient::resubscribeLocked() {
  pa_context_set_subscribe_callback(
      context_,
      [](pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
        auto& client = *static_cast<PulseClient*>(self);
        const auto event = eventOf(type);
        // Runs on the client's thread under its lock: a handler that makes a request from here
        // gets a `refused` error, so it has to hand such work to another thread.
        if (event && client.eventHandler_) client.eventHandler_(*event, index);
      },
      this);
  if (!subscribed_) return;
  // A new connection starts unsubscribed; nobody waits for this answer.
  if (pa_operation* operation =
          pa_context_subscribe(context_, kSubscriptionMask, nullptr, nullptr)) {
    // Gives up only our reference; the subscription request itself still goes through.
    pa_operation_unref(operation);
  }
}

}  // namespace orva::audio
