#include "media/mac_speaker_mute.h"

#include <algorithm>
#include <future>
#include <variant>

#include "platform/log/logger.h"

namespace orva {

using Action = SpeakerMutePolicy::Action;
using Change = SpeakerMutePolicy::Change;
using Device = SpeakerMutePolicy::Device;

namespace {

const Logger& log() {
  static const Logger logger(LogCategory::speaker);
  return logger;
}

// The word for a sink's kind of device in log lines.
const char* kind(audio::SinkTransport transport) {
  switch (transport) {
    case audio::SinkTransport::builtIn: return "built-in";
    case audio::SinkTransport::usb: return "usb";
    case audio::SinkTransport::bluetooth: return "bluetooth";
    case audio::SinkTransport::hdmi: return "hdmi";
    case audio::SinkTransport::virtualDevice: return "virtual";
    case audio::SinkTransport::other: return "other";
  }
  return "other";
}

std::vector<Change> readRecord(const Settings& settings) {
  auto stored = settings.value(MacSpeakerMute::kRecordKey);
  if (!stored) return {};
  // A launch argument brings the record as text.
  if (stored->is_string()) {
    stored = nlohmann::json::parse(stored->get<std::string>(), nullptr, /*allow_exceptions=*/false);
  }
  auto changes = SpeakerMutePolicy::fromRecordJSON(*stored);
  if (!changes) {
    log().error("the stored record of silenced outputs is unreadable; starting without it");
    return {};
  }
  return std::move(*changes);
}

}  // namespace

std::shared_ptr<MacSpeakerMute> MacSpeakerMute::make(
    std::shared_ptr<Settings> settings, audio::SoundServerRef server, QueueRef mainQueue,
    std::shared_ptr<audio::CaptureTarget> captureTarget) {
  std::shared_ptr<MacSpeakerMute> mute(new MacSpeakerMute(
      std::move(settings), std::move(server), std::move(mainQueue), std::move(captureTarget)));
  mute->listen();
  return mute;
}

MacSpeakerMute::MacSpeakerMute(std::shared_ptr<Settings> settings, audio::SoundServerRef server,
                               QueueRef mainQueue,
                               std::shared_ptr<audio::CaptureTarget> captureTarget)
    : settings_(std::move(settings)),
      server_(std::move(server)),
      mainQueue_(std::move(mainQueue)),
      captureTarget_(std::move(captureTarget)),
      queue_(SerialQueue::make("qba.speaker", SerialQueue::QoS::userInitiated)),
      routing_(server_) {
  auto stored = readRecord(*settings_);
  policy_ = SpeakerMutePolicy(stored);
  savedMarker_ = std::move(stored);
}

MacSpeakerMute::~MacSpeakerMute() { server_->setEventHandler({}); }

void MacSpeakerMute::listen() {
  server_->setEventHandler(
      [weak = weak_from_this(), queue = queue_](audio::ServerEvent event, std::uint32_t index) {
        queue->async([weak, event, index] {
          if (auto self = weak.lock()) self->heard(event, index);
        });
      });
}

void MacSpeakerMute::restoreLeftovers() {
  queue_->async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    if (self->policy_.pending.empty()) {
      self->handOffIfStranded();
      return;
    }
    log().notice("putting back {} output device(s) left silenced by an earlier run",
                 self->policy_.pending.size());
    self->run([lookup = self->lookup()](SpeakerMutePolicy& policy) {
      return policy.retryPending(std::nullopt, lookup);
    });
  });
}

void MacSpeakerMute::streamingStarted(const Uuid& session) {
  queue_->async([weak = weak_from_this(), session] {
    auto self = weak.lock();
    if (!self || self->quitting_) return;
    if (!self->owners_.insert(session).second || self->owners_.size() != 1) return;
    auto device = self->defaultOutput();
    self->run([&device](SpeakerMutePolicy& policy) { return policy.beginStreaming(device); });
  });
}

void MacSpeakerMute::streamingStopped(const Uuid& session) {
  queue_->async([weak = weak_from_this(), session] {
    auto self = weak.lock();
    if (!self || self->owners_.erase(session) == 0 || !self->owners_.empty()) return;
    self->run([lookup = self->lookup()](SpeakerMutePolicy& policy) {
      return policy.endStreaming(lookup);
    });
  });
}

bool MacSpeakerMute::quit(std::chrono::milliseconds patience) {
  auto finished = std::make_shared<std::promise<void>>();
  auto future = finished->get_future();
  queue_->async([weak = weak_from_this(), finished] {
    if (auto self = weak.lock()) {
      self->endAll();
      // The host's sink is no output for the user once the host is gone.
      if (self->defaultSink() != self->server_->hostSinkName()) self->server_->removeHostSink();
    }
    finished->set_value();
  });
  // Never wait for ever: a sound server that hangs must not keep the application from ending.
  return future.wait_for(patience) == std::future_status::ready;
}

SpeakerMutePolicy MacSpeakerMute::policy() {
  return queue_->sync([this] { return policy_; });
}

void MacSpeakerMute::endAll() {
  quitting_ = true;
  owners_.clear();
  run([lookup = lookup()](SpeakerMutePolicy& policy) { return policy.endStreaming(lookup); });
}

void MacSpeakerMute::run(const Decision& decision) {
  const auto before = policy_.outstanding();
  const auto actions = decision(policy_);
  if (!actions.empty()) {
    const auto after = policy_.outstanding();
    std::vector<Change> gone;
    for (const auto& change : before) {
      const bool kept = std::any_of(after.begin(), after.end(),
                                    [&](const Change& other) { return other.uid == change.uid; });
      if (!kept) gone.push_back(change);
    }
    // The record holds a new change before the output is touched, and a change being undone
    // until it is undone.
    auto marker = after;
    marker.insert(marker.end(), gone.begin(), gone.end());
    saveMarker(marker);
    // Following the server's changes before making ours leaves no moment in which a stream that
    // starts or an output the user picks goes unseen.
    updateListening();
    for (const auto& action : actions) {
      if (perform(action)) continue;
      if (policy_.owned && policy_.owned->uid == action.uid) {
        // Nothing will be put back for a silencing that did not happen.
        policy_.owned.reset();
        continue;
      }
      // An undoing that failed is tried again at the next change and the next start, rather
      // than forgotten with the output left silent.
      for (const auto& change : gone) {
        if (change.uid == action.uid) policy_.keepPending(change);
      }
    }
  }
  saveMarker(policy_.outstanding());
  handOffIfStranded();
  updateListening();
  steerCapture();
  publish();
}

bool MacSpeakerMute::perform(const Action& action) {
  const auto sinks = server_->sinks();
  const audio::SinkInfo* sink = nullptr;
  if (const auto* list = std::get_if<std::vector<audio::SinkInfo>>(&sinks)) {
    for (const auto& candidate : *list) {
      if (candidate.name == action.uid) sink = &candidate;
    }
  }
  if (sink == nullptr) {
    log().error("output device went away before it could be changed");
    return false;
  }
  const char* word = kind(sink->transport);
  std::optional<audio::SoundServerError> error;
  const char* note = "";
  switch (action.kind) {
    case Action::Kind::mute:
      error = routing_.routeAway();
      note = "muted while its sound plays on the phone";
      break;
    case Action::Kind::unmute:
      error = routing_.putBack(action.uid);
      note = "unmuted again (put back)";
      break;
    case Action::Kind::setVolume:
      // Silencing here never turns a volume down, so there is no volume of ours to set.
      log().error("output volume of a {} device is not settable", word);
      return false;
  }
  if (error) {
    log().error("could not change the {} output: {}", word, error->code);
    return false;
  }
  log().notice("mac output ({}) {}", word, note);
  return true;
}

void MacSpeakerMute::saveMarker(const std::vector<Change>& changes) {
  if (changes == savedMarker_) return;
  const bool saved = changes.empty()
                         ? settings_->remove(kRecordKey)
                         : settings_->set(kRecordKey, SpeakerMutePolicy::recordJSON(changes));
  // Unsaved, it differs from what is stored, so the next run step tries again.
  if (saved) savedMarker_ = changes;
}

void MacSpeakerMute::handOffIfStranded() {
  if (policy_.streaming || policy_.owned) return;
  if (auto sink = routing_.handOffIfStranded()) {
    log().notice("the phone's sink was left as the default output; gave the output to {}", *sink);
  }
}

void MacSpeakerMute::updateListening() {
  const bool wanted = policy_.streaming || !policy_.pending.empty();
  if (wanted == systemListening_) return;
  if (auto error = server_->setListening(wanted)) {
    log().error("could not follow the sound server's changes: {}", error->description);
    return;
  }
  systemListening_ = wanted;
}

void MacSpeakerMute::publish() {
  const bool silenced = policy_.owned.has_value();
  if (silenced == published_) return;
  published_ = silenced;
  mainQueue_->async([weak = weak_from_this(), silenced] {
    auto self = weak.lock();
    if (self && self->onChange) self->onChange(silenced);
  });
}

// The phone hears the sink the sound plays on: the host's while it is routed there (or nobody
// streams), the user's default output once the user took it over, through every later choice
// until the streaming ends. Otherwise the phone would hear the host's silent sink.
void MacSpeakerMute::steerCapture() {
  if (!captureTarget_) return;
  if (!policy_.streaming || !policy_.userTookOver) {
    captureTarget_->set(server_->hostSinkName());
    return;
  }
  // An unreadable default leaves the capture where it is.
  if (const auto current = defaultSink()) captureTarget_->set(*current);
}

void MacSpeakerMute::heard(audio::ServerEvent event, std::uint32_t index) {
  if (quitting_) return;
  if (event == audio::ServerEvent::streamAdded) {
    // New streams follow the others to the phone while the sound is routed away.
    if (policy_.owned) routing_.follow(index);
    return;
  }
  if (event == audio::ServerEvent::serverChanged && policy_.owned) return userChangedDefault();
  if (!systemListening_) return;
  // While the sound is routed away, putting an earlier run's output back would make it the
  // default and take the sound from the phone; it waits, recorded, until the streaming ends.
  if (policy_.owned) return;
  const auto defaultUID = defaultSink();
  run([&defaultUID, lookup = lookup()](SpeakerMutePolicy& policy) {
    return policy.deviceListChanged(defaultUID, lookup);
  });
}

// The default output changed while the sound is routed away: the user chose an output, and it is
// theirs for the rest of this streaming (the server has moved the streams that follow the default
// along already). Our own switches keep the host's sink the default and change nothing here.
void MacSpeakerMute::userChangedDefault() {
  const auto current = defaultSink();
  if (!current) return;
  const Device owned{policy_.owned->uid, true, routing_.isHostSink(*current), false, std::nullopt};
  run([&owned](SpeakerMutePolicy& policy) { return policy.watchedDeviceChanged(owned); });
  if (!policy_.owned) log().notice("mac output changed by the user while streaming: left as it is");
}

std::optional<std::string> MacSpeakerMute::defaultSink() {
  auto name = server_->defaultSink();
  auto* text = std::get_if<std::string>(&name);
  if (text == nullptr || text->empty()) return std::nullopt;
  return std::move(*text);
}

std::optional<Device> MacSpeakerMute::device(const std::string& uid) {
  const auto sinks = server_->sinks();
  const auto* list = std::get_if<std::vector<audio::SinkInfo>>(&sinks);
  if (list == nullptr) return std::nullopt;
  const bool present = std::any_of(list->begin(), list->end(),
                                   [&](const audio::SinkInfo& sink) { return sink.name == uid; });
  if (!present) return std::nullopt;
  // The host's own sink is where the sound goes, never a sink to silence.
  if (routing_.isHostSink(uid)) return Device{uid, false, false, false, std::nullopt};
  const auto current = defaultSink();
  return Device{uid, true, current && routing_.isHostSink(*current), false, std::nullopt};
}

std::optional<Device> MacSpeakerMute::defaultOutput() {
  const auto current = defaultSink();
  if (!current) return std::nullopt;
  return device(*current);
}

SpeakerMutePolicy::Lookup MacSpeakerMute::lookup() {
  return [this](const std::string& uid) { return device(uid); };
}

}  // namespace orva
