#include "media/host_sink_routing.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "platform/log/logger.h"

namespace orva {

using audio::SinkInfo;
using audio::SinkInputInfo;
using audio::SoundServerError;

namespace {

const Logger& routingLog() {
  static const Logger logger(LogCategory::speaker);
  return logger;
}

template <class T>
std::optional<T> valueOf(audio::SoundResult<T> result) {
  if (auto* value = std::get_if<T>(&result)) return std::move(*value);
  return std::nullopt;
}

const SinkInfo* findSink(const std::vector<SinkInfo>& sinks, std::uint32_t index) {
  for (const auto& sink : sinks) {
    if (sink.index == index) return &sink;
  }
  return nullptr;
}

bool hasSink(const std::vector<SinkInfo>& sinks, const std::string& name) {
  for (const auto& sink : sinks) {
    if (sink.name == name) return true;
  }
  return false;
}

}  // namespace

std::optional<SoundServerError> HostSinkRouting::routeAway() {
  if (auto error = server_->ensureHostSink()) return error;
  origins_.clear();  // streams of an earlier routing the user took over are none of ours now
  const auto host = server_->hostSinkName();
  // Where the streams play now, read before the default changes and the server moves those that
  // follow it.
  const auto sinks = valueOf(server_->sinks()).value_or(std::vector<SinkInfo>{});
  const auto before = valueOf(server_->streams()).value_or(std::vector<SinkInputInfo>{});
  if (auto error = server_->setDefaultSink(host)) return error;
  for (const auto& stream : before) {
    const auto* sink = findSink(sinks, stream.sink);
    if (sink != nullptr && sink->name != host) origins_.insert_or_assign(stream.index, sink->name);
  }
  // What did not follow the default is moved by hand. A stream that is no longer where it was
  // has been moved meanwhile (by the server, or by the user) and is left where it is.
  const auto after = valueOf(server_->streams()).value_or(std::vector<SinkInputInfo>{});
  for (const auto& stream : after) {
    const auto wasOn = std::find_if(before.begin(), before.end(), [&](const SinkInputInfo& old) {
      return old.index == stream.index;
    });
    if (wasOn == before.end() || wasOn->sink != stream.sink || !origins_.contains(stream.index)) {
      continue;
    }
    // Moved while the host sink is the default, the stream follows the default from then on, so
    // it goes back by itself when the default does.
    if (auto error = server_->moveStream(stream.index, host)) {
      routingLog().error("could not move a playing stream to the phone: {}", error->description);
    }
  }
  return std::nullopt;
}

std::optional<SoundServerError> HostSinkRouting::putBack(const std::string& sink) {
  if (auto error = server_->setDefaultSink(sink)) return error;
  moveStreamsBack(sink);
  return std::nullopt;
}

void HostSinkRouting::moveStreamsBack(const std::string& fallback) {
  const auto host = server_->hostSinkName();
  const auto sinks = valueOf(server_->sinks());
  const auto streams = valueOf(server_->streams());
  if (!sinks || !streams) {
    routingLog().error("could not read the playing streams to move them back");
    origins_.clear();
    return;
  }
  for (const auto& stream : *streams) {
    const auto* current = findSink(*sinks, stream.sink);
    std::string target;
    if (auto origin = origins_.find(stream.index);
        origin != origins_.end() && origin->second != host && hasSink(*sinks, origin->second)) {
      target = origin->second;
    } else if (current != nullptr && current->name == host) {
      target = fallback;
    } else {
      continue;
    }
    if (current != nullptr && current->name == target) continue;
    if (auto error = server_->moveStream(stream.index, target)) {
      routingLog().error("could not move a playing stream back: {}", error->description);
    }
  }
  origins_.clear();
}

void HostSinkRouting::follow(std::uint32_t stream) {
  const auto host = server_->hostSinkName();
  const auto streams = valueOf(server_->streams());
  if (!streams) return;
  for (const auto& playing : *streams) {
    if (playing.index != stream) continue;
    const auto origin = sinkName(playing.sink);
    if (!origin || *origin == host) return;
    origins_.insert_or_assign(stream, *origin);
    if (auto error = server_->moveStream(stream, host)) {
      routingLog().error("could not move a new stream to the phone: {}", error->description);
    }
    return;
  }
}

std::optional<std::string> HostSinkRouting::handOffIfStranded() {
  const auto host = server_->hostSinkName();
  const auto current = valueOf(server_->defaultSink());
  if (!current || *current != host) return std::nullopt;
  const auto sinks = valueOf(server_->sinks());
  if (!sinks) return std::nullopt;
  for (const auto& sink : *sinks) {
    if (sink.name == host || server_->setDefaultSink(sink.name)) continue;
    moveStreamsBack(sink.name);
    return sink.name;
  }
  return std::nullopt;
}

std::optional<std::string> HostSinkRouting::sinkName(std::uint32_t index) {
  const auto sinks = valueOf(server_->sinks());
  if (!sinks) return std::nullopt;
  if (const auto* sink = findSink(*sinks, index)) return sink->name;
  return std::nullopt;
}

}  // namespace orva
