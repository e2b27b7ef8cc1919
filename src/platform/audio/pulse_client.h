#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/sound_server.h"
#include "platform/audio/sound_server_error.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace orva::audio {

struct PulseRequest;

// One connection to the sound server (PulseAudio, or PipeWire's PulseAudio server), with a thread
// of its own that runs libpulse. Requests block their caller until the server answers, at most a
// few seconds; they must not be made from the client's own thread (from an event handler or a
// record stream's handler), where they fail at once. The connection is made at the first request
// and made again at the next request after it broke.
class PulseClient {
 public:
  static constexpr std::uint32_t kNoIndex = audio::kNoIndex;
  static constexpr std::chrono::milliseconds kConnectTimeout{2000};
  static constexpr std::chrono::milliseconds kRequestTimeout{1000};

  using EventHandler = std::function<void(ServerEvent event, std::uint32_t index)>;

  // The name is what the server shows for this client.
  static std::shared_ptr<PulseClient> make(std::string applicationName);
  ~PulseClient();
  PulseClient(const PulseClient&) = delete;
  PulseClient& operator=(const PulseClient&) = delete;

  SoundResult<std::string> defaultSinkName();
  SoundResult<std::vector<SinkInfo>> sinks();
  SoundResult<std::vector<SinkInputInfo>> sinkInputs();
  // The name of the source that records what `sink` plays, as the server calls it.
  SoundResult<std::string> monitorOf(const std::string& sink);
  std::optional<SoundServerError> setDefaultSink(const std::string& name);
  std::optional<SoundServerError> moveSinkInput(std::uint32_t index, const std::string& sinkName);
  SoundResult<std::uint32_t> loadModule(const std::string& name, const std::string& arguments);
  std::optional<SoundServerError> unloadModule(std::uint32_t index);

  // Handler for server events while subscribed. It runs on the client's thread, with the client
  // locked: it must only hand the event on (to a queue), never make a request.
  void setEventHandler(EventHandler handler);
  std::optional<SoundServerError> setSubscribed(bool subscribed);

  // For the record stream, which lives on this client's connection: holds the client's lock
  // while it exists. Not from the client's own thread, which already holds it.
  class Lock {
   public:
    explicit Lock(PulseClient& client);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    PulseClient& client_;
  };
  // Under the lock: the connected context, or why there is none (connecting if needed; waits).
  SoundResult<pa_context*> readyContext(Lock&);
  pa_threaded_mainloop* mainloop() const { return mainloop_; }
  bool onClientThread() const;

 private:
  explicit PulseClient(std::string applicationName);
  void start();
  void dropContext();
  std::optional<SoundServerError> connectLocked();
  std::optional<SoundServerError> runRequest(
      PulseRequest& request, const std::function<pa_operation*(pa_context*)>& issue);
  void resubscribeLocked();
  static void contextStateChanged(pa_context* context, void* self);

  const std::string applicationName_;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  bool subscribed_ = false;
  EventHandler eventHandler_;
};

using PulseClientRef = std::shared_ptr<PulseClient>;

// The description and code of libpulse's error number.
SoundServerError pulseError(SoundServerError::Kind kind, int code);

}  // namespace orva::audio
