#include "fake_sound_server.h"

#include <algorithm>

namespace orva::test {

using audio::ServerEvent;
using audio::SoundServerError;

FakeSoundServer::FakeSoundServer() {
  addSink("speakers");
  addSink("headphones", audio::SinkTransport::usb);
  setDefaultLocked("speakers");
}

audio::SoundResult<std::string> FakeSoundServer::defaultSink() {
  std::lock_guard guard(lock_);
  return default_;
}

audio::SoundResult<std::vector<audio::SinkInfo>> FakeSoundServer::sinks() {
  std::lock_guard guard(lock_);
  return sinks_;
}

audio::SoundResult<std::vector<audio::SinkInputInfo>> FakeSoundServer::streams() {
  std::lock_guard guard(lock_);
  std::vector<audio::SinkInputInfo> result;
  for (const auto& stream : streams_) {
    result.push_back({stream.index, sinkIndexLocked(stream.sink).value_or(audio::kNoIndex), 1});
  }
  return result;
}

std::optional<SoundServerError> FakeSoundServer::setDefaultSink(const std::string& name) {
  beforeChange("default " + name);
  std::lock_guard guard(lock_);
  if (!hasSinkLocked(name) || refused_.count(name) != 0) {
    return SoundServerError{SoundServerError::Kind::refused, 5, "No such entity"};
  }
  setDefaultLocked(name);
  return std::nullopt;
}

std::optional<SoundServerError> FakeSoundServer::moveStream(std::uint32_t index,
                                                            const std::string& sink) {
  beforeChange("move " + std::to_string(index) + " " + sink);
  std::lock_guard guard(lock_);
  const auto stream = std::find_if(streams_.begin(), streams_.end(),
                                   [&](const Stream& playing) { return playing.index == index; });
  if (stream == streams_.end() || !hasSinkLocked(sink)) {
    return SoundServerError{SoundServerError::Kind::refused, 5, "No such entity"};
  }
  if (stream->sink == sink) return std::nullopt;
  stream->sink = sink;
  stream->followsDefault = sink == default_;
  return std::nullopt;
}

std::optional<SoundServerError> FakeSoundServer::ensureHostSink() {
  if (hasSink(kHostSink)) return std::nullopt;
  beforeChange("load host sink");
  addSink(kHostSink, audio::SinkTransport::virtualDevice);
  return std::nullopt;
}

std::optional<SoundServerError> FakeSoundServer::removeHostSink() {
  beforeChange("remove host sink");
  removeSink(kHostSink);
  return std::nullopt;
}

void FakeSoundServer::setEventHandler(EventHandler handler) {
  std::lock_guard guard(lock_);
  handler_ = std::move(handler);
}

std::optional<SoundServerError> FakeSoundServer::setListening(bool listening) {
  std::lock_guard guard(lock_);
  listening_ = listening;
  return std::nullopt;
}

void FakeSoundServer::userSetsDefault(const std::string& name) {
  {
    std::lock_guard guard(lock_);
    setDefaultLocked(name);
  }
  emit(ServerEvent::serverChanged, audio::kNoIndex);
}

void FakeSoundServer::addSink(const std::string& name, audio::SinkTransport transport) {
  std::uint32_t index = 0;
  {
    std::lock_guard guard(lock_);
    index = nextSink_++;
    sinks_.push_back(audio::SinkInfo{index, name, index + 100, transport});
  }
  emit(ServerEvent::sinkAdded, index);
}

void FakeSoundServer::removeSink(const std::string& name) {
  std::optional<std::uint32_t> index;
  {
    std::lock_guard guard(lock_);
    index = sinkIndexLocked(name);
    if (!index) return;
    std::erase_if(sinks_, [&](const audio::SinkInfo& sink) { return sink.name == name; });
    if (default_ == name) default_ = sinks_.empty() ? std::string() : sinks_.front().name;
    for (auto& stream : streams_) {
      if (stream.sink == name) {
        stream.sink = default_;
        stream.followsDefault = true;
      }
    }
  }
  emit(ServerEvent::sinkRemoved, *index);
}

std::uint32_t FakeSoundServer::play(const std::string& sink) {
  std::uint32_t index = 0;
  {
    std::lock_guard guard(lock_);
    index = nextStream_++;
    streams_.push_back(Stream{index, sink.empty() ? default_ : sink, sink.empty()});
  }
  emit(ServerEvent::streamAdded, index);
  return index;
}

void FakeSoundServer::refuseDefault(const std::string& name, bool refuse) {
  std::lock_guard guard(lock_);
  if (refuse) {
    refused_.insert(name);
  } else {
    refused_.erase(name);
  }
}

void FakeSoundServer::setBeforeChange(std::function<void(const std::string&)> hook) {
  std::lock_guard guard(lock_);
  beforeChange_ = std::move(hook);
}

std::string FakeSoundServer::currentDefault() {
  std::lock_guard guard(lock_);
  return default_;
}

std::string FakeSoundServer::sinkOf(std::uint32_t index) {
  std::lock_guard guard(lock_);
  for (const auto& stream : streams_) {
    if (stream.index == index) return stream.sink;
  }
  return {};
}

bool FakeSoundServer::hasSink(const std::string& name) {
  std::lock_guard guard(lock_);
  return hasSinkLocked(name);
}

bool FakeSoundServer::listening() {
  std::lock_guard guard(lock_);
  return listening_;
}

void FakeSoundServer::emit(ServerEvent event, std::uint32_t index) {
  EventHandler handler;
  {
    std::lock_guard guard(lock_);
    handler = handler_;
  }
  if (handler) handler(event, index);
}

void FakeSoundServer::setDefaultLocked(const std::string& name) {
  default_ = name;
  for (auto& stream : streams_) {
    if (stream.followsDefault) stream.sink = name;
  }
}

bool FakeSoundServer::hasSinkLocked(const std::string& name) const {
  return sinkIndexLocked(name).has_value();
}

std::optional<std::uint32_t> FakeSoundServer::sinkIndexLocked(const std::string& name) const {
  for (const auto& sink : sinks_) {
    if (sink.name == name) return sink.index;
  }
  return std::nullopt;
}

void FakeSoundServer::beforeChange(const std::string& change) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard guard(lock_);
    hook = beforeChange_;
  }
  if (hook) hook(change);
}

}  // namespace orva::test
