#include "environment/test_sound_desk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <numbers>

namespace orva::test {

namespace {

// Lowest byte first: 48000 is 0xBB80, so four bytes come out as 80 BB 00 00.
void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int index = 0; index < bytes; ++index)
    out.push_back(static_cast<char>(value >> (8 * index)));
}

}  // namespace

void writeTone(const std::filesystem::path& file, double frequency, double seconds) {
  // Thirty seconds make 1,440,000 frames; a fraction of a frame is cut off.
  const auto frames = static_cast<std::uint32_t>(48000 * seconds);
  std::string wav = "RIFF";
  // The RIFF size counts everything after its own field: 36 bytes of remaining header plus four
  // bytes per frame (two channels of two bytes). Thirty seconds give 5,760,036.
  appendLittleEndian(wav, 36 + frames * 4, 4);
  wav += "WAVEfmt ";
  appendLittleEndian(wav, 16, 4);
  appendLittleEndian(wav, 1, 2);  // PCM
  // From here on: channels, frames per second, bytes per second, bytes per frame and bits per
  // sample. They must agree with each other and with the samples written below.
  appendLittleEndian(wav, 2, 2);
  appendLittleEndian(wav, 48000, 4);
  appendLittleEndian(wav, 48000 * 4, 4);
  appendLittleEndian(wav, 4, 2);
  appendLittleEndian(wav, 16, 2);
  wav += "data";
  appendLittleEndian(wav, frames * 4, 4);
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    const double value = 0.5 * std::sin(2 * std::numbers::pi * frequency * frame / 48000.0);
    // Goes through the signed type first, because converting a negative floating-point value
    // straight to an unsigned one is undefined. The crest, 0.5 * 32767, is cut to 16383.
    const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(value * 32767));
    appendLittleEndian(wav, sample, 2);
    appendLittleEndian(wav, sample, 2);
  }
  std::ofstream(file, std::ios::binary) << wav;
}

std::optional<std::string> SoundDesk::arrange(const std::string& clientName,
                                              const std::filesystem::path& folder) {
  server_ = std::make_unique<PrivateSoundServer>();
  if (server_->address().empty()) return "PulseAudio did not start: " + server_->log();
  // Saved before the variable is overwritten, for restore() to put back.
  if (const char* former = std::getenv("PULSE_SERVER")) formerAddress_ = former;
  ::setenv("PULSE_SERVER", server_->address().c_str(), 1);
  // Made after PULSE_SERVER has changed, so that the new address is already in force.
  client = audio::PulseClient::make(clientName);
  const auto current = client->defaultSinkName();
  if (const auto* error = std::get_if<audio::SoundServerError>(&current)) {
    // The server accepted a connection earlier, so silence now counts as a test failure and not
    // merely as a reason to skip.
    ADD_FAILURE() << "the test's own PulseAudio does not answer: " << error->description << "\n"
                  << server_->log();
    return "no sound server";
  }
  EXPECT_EQ(valueOf(client->defaultSinkName()), "speakers");
  if (!addNullSink("headphones")) ADD_FAILURE() << "cannot add the null sink headphones";
  tone_ = folder / "tone.wav";
  writeTone(tone_, kToneFrequency, 30);
  return std::nullopt;
}

void SoundDesk::restore() {
  // The player and the client go before the server they are connected to.
  player.reset();
  client.reset();
  server_.reset();
  if (formerAddress_) {
    ::setenv("PULSE_SERVER", formerAddress_->c_str(), 1);
  } else {
    ::unsetenv("PULSE_SERVER");
  }
  formerAddress_.reset();
}

bool SoundDesk::addNullSink(const std::string& name) {
  return valueOf(client->loadModule("module-null-sink", "sink_name=" + name + " rate=48000"))
      .has_value();
}

std::uint32_t SoundDesk::playTone() {
  player = ChildProcess::start({"paplay", tone_.string()});
  EXPECT_TRUE(player) << "cannot start paplay";
  std::optional<std::uint32_t> index;
  EXPECT_TRUE(waitUntil([&] {
    for (const auto& stream :
         valueOf(client->sinkInputs()).value_or(std::vector<audio::SinkInputInfo>{})) {
      // Streams that belong to no client are passed over. If several qualify, the last one listed
      // wins, so a test that plays something else as well may get that stream's index.
      if (stream.client != audio::kNoIndex) index = stream.index;
    }
    return index.has_value();
  })) << "paplay's stream never showed";
  // kNoIndex when no stream appeared in time; the expectation above has then already failed.
  return index.value_or(audio::kNoIndex);
}

std::string SoundDesk::defaultSink() { return valueOf(client->defaultSinkName()).value_or("?"); }

std::string SoundDesk::sinkOfStream(std::uint32_t index) {
  const auto sinks = valueOf(client->sinks()).value_or(std::vector<audio::SinkInfo>{});
  for (const auto& stream :
       valueOf(client->sinkInputs()).value_or(std::vector<audio::SinkInputInfo>{})) {
    if (stream.index != index) continue;
    for (const auto& sink : sinks) {
      if (sink.index == stream.sink) return sink.name;
    }
  }
  // Reached when the stream is gone, its sink is not in the list or a query failed.
  return "?";
}

float SoundDesk::monitorPeak(const std::string& sink) {
  struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    std::size_t frames = 0;
    float peak = 0;
  };
  // Shared with the handler, so the data stays valid for as long as the handler exists, even past
  // the end of this method.
  auto heard = std::make_shared<Heard>();
  audio::CaptureSource::Handlers handlers;
  handlers.onData = [heard](audio::PcmBuffer buffer) {
    std::lock_guard guard(heard->lock);
    heard->frames += buffer.frames();
    // The absolute value makes a trough count like a crest; the tone at half scale should come out
    // near 0.5.
    for (const float sample : buffer.floats) heard->peak = std::max(heard->peak, std::fabs(sample));
    heard->changed.notify_all();
  };
  auto stream = recordMonitor(sink, std::move(handlers));
  if (!stream) return -1;
  std::unique_lock guard(heard->lock);
  const bool enough =
      heard->changed.wait_for(guard, kSoundPatience, [&] { return heard->frames >= 24000; });
  // Released before closing, so a handler waiting for the lock can finish while the stream shuts
  // down.
  guard.unlock();
  stream->close();
  // Too few frames within kSoundPatience also give -1, which no real peak can be.
  return enough ? heard->peak : -1;
}

std::shared_ptr<audio::PulseRecordStream> SoundDesk::recordMonitor(
    const std::string& sink, audio::CaptureSource::Handlers handlers) {
  // PulseAudio offers what a sink plays as a source named after it, so "speakers" is recorded from
  // "speakers.monitor".
  auto stream =
      audio::PulseRecordStream::open(client, sink + ".monitor", 48000, 2, std::move(handlers));
  if (auto* opened = std::get_if<std::shared_ptr<audio::PulseRecordStream>>(&stream)) {
    return *opened;
  }
  ADD_FAILURE() << "cannot record " << sink << ".monitor";
  return nullptr;
}

}  // namespace orva::test
