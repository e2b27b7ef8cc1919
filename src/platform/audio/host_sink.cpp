/*
 * Makes sure the host's null sink is loaded in the sound server, or unloads it, through blocking
 * PulseClient requests. Both operations first look the sink up by name under one process-wide
 * lock, so checking and acting cannot interleave between threads. Nothing is remembered here: the
 * server's own list decides whether the sink exists.
 */
#include "platform/audio/host_sink.h"

#include <fmt/format.h>

#include <mutex>
#include <variant>

#include "platform/log/logger.h"

namespace orva::audio {
namespace {

const Logger& log() {
  static const Logger logger(LogCategory::audio);
  return logger;
}

// Two sessions and the speaker mute may all want the sink at once; one load is enough.
std::mutex& loadLock() {
  static std::mutex lock;
  return lock;
}

// An empty optional means the server answered and has no such sink; a failed request stays an
// error, so it is never mistaken for a missing sink.
SoundResult<std::optional<SinkInfo>> findHostSink(PulseClient& client) {
  auto sinks = client.sinks();
  if (auto* error = std::get_if<SoundServerError>(&sinks)) return *error;
  for (auto& sink : std::get<std::vector<SinkInfo>>(sinks)) {
    if (sink.name == HostSink::kName) return std::optional<SinkInfo>(std::move(sink));
  }
  return std::optional<SinkInfo>();
}

}  // namespace

std::optional<SoundServerError> HostSink::ensure(PulseClient& client) {
  std::lock_guard guard(loadLock());
  auto found = findHostSink(client);
  if (auto* error = std::get_if<SoundServerError>(&found)) return *error;
  if (std::get<std::optional<SinkInfo>>(found)) return std::nullopt;

  // Read before the load, because afterwards the server may already name the new sink as its
  // default.
  auto before = client.defaultSinkName();
  if (auto* error = std::get_if<SoundServerError>(&before)) return *error;
  const auto arguments =
      fmt::format("sink_name={} rate={} channels={} sink_properties='device.description=\"{}\"'",
                  kName, kSampleRate, kChannels, kDescription);
  auto loaded = client.loadModule("module-null-sink", arguments);
  if (auto* error = std::get_if<SoundServerError>(&loaded)) return *error;
  log().info("phone sound sink loaded");

  const auto& previous = std::get<std::string>(before);
  // A failed second query is ignored, since the sink itself is loaded by now. An empty previous
  // name leaves nothing to give back.
  auto after = client.defaultSinkName();
  if (auto* name = std::get_if<std::string>(&after);
      name && *name == kName && !previous.empty() && previous != kName) {
    log().notice("the server made the phone sound sink its default output; giving it back");
    if (auto error = client.setDefaultSink(previous)) return error;
  }
  return std::nullopt;
}

std::optional<SoundServerError> HostSink::remove(PulseClient& client) {
  std::lock_guard guard(loadLock());
  auto found = findHostSink(client);
  if (auto* error = std::get_if<SoundServerError>(&found)) return *error;
  const auto& sink = std::get<std::optional<SinkInfo>>(found);
  // Unloading works on the module, not the sink, so a sink without an owner module is left alone.
  if (!sink || sink->ownerModule == PulseClient::kNoIndex) return std::nullopt;
  return client.unloadModule(sink->ownerModule);
}

}  // namespace orva::audio
