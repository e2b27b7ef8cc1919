#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/sound_server_error.h"

namespace orva::audio {

// The server's "no such object" index.
inline constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

// The kind of device a sink plays on, as its properties tell; only log lines use it.
enum class SinkTransport { builtIn, usb, bluetooth, hdmi, virtualDevice, other };

struct SinkInfo {
  std::uint32_t index = 0;
  std::string name;
  std::uint32_t ownerModule = kNoIndex;
  SinkTransport transport = SinkTransport::other;

  friend bool operator==(const SinkInfo&, const SinkInfo&) = default;
};

// A stream playing on a sink.
struct SinkInputInfo {
  std::uint32_t index = 0;
  std::uint32_t sink = 0;
  // The client that plays it; kNoIndex for streams a module plays (loopbacks, combined sinks).
  std::uint32_t client = kNoIndex;

  friend bool operator==(const SinkInputInfo&, const SinkInputInfo&) = default;
};

// What changed on the server, as its subscription reports it.
enum class ServerEvent { serverChanged, sinkAdded, sinkChanged, sinkRemoved, streamAdded };

// The sound server as the speaker mute needs it: the sinks, the default one, the playing streams
// and the host's own null sink. A narrow interface so that tests can stand in for the server.
// Requests block until the server answers (a few seconds at most).
class SoundServer {
 public:
  // Runs on a thread of the server's client: it must only hand the event on.
  using EventHandler = std::function<void(ServerEvent event, std::uint32_t index)>;

  virtual ~SoundServer() = default;

  virtual std::string hostSinkName() const = 0;
  virtual SoundResult<std::string> defaultSink() = 0;
  virtual SoundResult<std::vector<SinkInfo>> sinks() = 0;
  virtual SoundResult<std::vector<SinkInputInfo>> streams() = 0;
  virtual std::optional<SoundServerError> setDefaultSink(const std::string& name) = 0;
  virtual std::optional<SoundServerError> moveStream(std::uint32_t stream,
                                                     const std::string& sink) = 0;
  // Loads the host's null sink unless it exists (never making it the default by that alone).
  virtual std::optional<SoundServerError> ensureHostSink() = 0;
  virtual std::optional<SoundServerError> removeHostSink() = 0;

  virtual void setEventHandler(EventHandler handler) = 0;
  virtual std::optional<SoundServerError> setListening(bool listening) = 0;
};

using SoundServerRef = std::shared_ptr<SoundServer>;

}  // namespace orva::audio
