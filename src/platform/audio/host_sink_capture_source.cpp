/*
 * Opens record streams on the monitor of the sink the capture target names, and moves them when
 * that target changes. open() registers each new stream as a follower; the listener set up in the
 * constructor later moves the ones still alive. Both paths take the followers' lock before moving
 * anything and read the target's sink again under it.
 */
#include "platform/audio/host_sink_capture_source.h"

#include <variant>

#include "platform/audio/host_sink.h"
#include "platform/audio/pulse_record_stream.h"
#include "platform/log/logger.h"

namespace orva::audio {
namespace {

const Logger& captureLog() {
  static const Logger logger(LogCategory::audio);
  return logger;
}

}  // namespace

HostSinkCaptureSource::HostSinkCaptureSource(PulseClientRef client,
                                             std::shared_ptr<CaptureTarget> target)
    : client_(std::move(client)),
      target_(std::move(target)),
      followers_(std::make_shared<Followers>(client_)) {
  // The target runs its listeners itself, so it is there whenever this one runs.
  watch_ = target_->watch(
      [weak = std::weak_ptr<Followers>(followers_), target = target_.get()](const std::string&) {
        // Once locked, the followers stay alive for the whole move, even if the source is
        // destroyed meanwhile.
        auto followers = weak.lock();
        if (!followers) return;
        std::lock_guard guard(followers->lock);
        // The sink name passed to the listener is ignored: when two changes race, the move that
        // runs last reads the newest sink and settles the matter.
        followers->followLocked(*target);
      });
}

HostSinkCaptureSource::~HostSinkCaptureSource() { target_->unwatch(watch_); }

SoundResult<std::shared_ptr<CaptureStream>> HostSinkCaptureSource::open(Handlers handlers) {
  if (auto error = HostSink::ensure(*client_)) return *error;
  const auto sink = target_->sink();
  auto monitor = client_->monitorOf(sink);
  if (auto* error = std::get_if<SoundServerError>(&monitor)) return *error;
  auto opened =
      PulseRecordStream::open(client_, std::get<std::string>(monitor), HostSink::kSampleRate,
                              HostSink::kChannels, std::move(handlers));
  if (auto* error = std::get_if<SoundServerError>(&opened)) return *error;
  auto stream = std::get<std::shared_ptr<PulseRecordStream>>(std::move(opened));

  std::lock_guard guard(followers_->lock);
  // Closed streams are not reported here; their expired entries are swept out whenever another
  // stream opens.
  std::erase_if(followers_->streams, [](const auto& kept) { return kept.expired(); });
  followers_->streams.push_back(stream);
  // The target may have changed while the stream was being opened, unseen by the listener.
  if (target_->sink() != sink) followers_->followLocked(*target_);
  return std::shared_ptr<CaptureStream>(std::move(stream));
}

void HostSinkCaptureSource::Followers::followLocked(const CaptureTarget& target) {
  // Strong references keep each stream alive until its move is done. With none left, the server is
  // not asked at all.
  std::vector<std::shared_ptr<PulseRecordStream>> open;
  for (const auto& kept : streams) {
    if (auto stream = kept.lock()) open.push_back(std::move(stream));
  }
  if (open.empty()) return;
  auto monitor = client->monitorOf(target.sink());
  // On failure the streams stay on the monitor they had, and the next change of target tries
  // again.
  if (auto* error = std::get_if<SoundServerError>(&monitor)) {
    captureLog().error("sound capture cannot follow the output: {}", error->description);
    return;
  }
  for (const auto& stream : open) stream->moveTo(std::get<std::string>(monitor));
  captureLog().notice("sound capture follows the output the sound plays on");
}

}  // namespace orva::audio
