#pragma once
// A PulseAudio of the test's own as the sound tests arrange it: two null sinks, "speakers" (the
// default) and "headphones", no host sink, and a 1 kHz tone that can be played on the default
// output. While it is arranged, PULSE_SERVER leads this process and the programs it starts there.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "environment/child_process.h"
#include "environment/private_sound_server.h"
#include "platform/audio/capture_source.h"
#include "platform/audio/pulse_client.h"
#include "platform/audio/pulse_record_stream.h"

namespace orva::test {

inline constexpr std::chrono::seconds kSoundPatience{15};
inline constexpr double kToneFrequency = 1000;

// Polls what another process does (the sound server, a child) until it shows.
template <class Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds patience = kSoundPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

template <class T>
std::optional<T> valueOf(audio::SoundResult<T> result) {
  if (auto* value = std::get_if<T>(&result)) return std::move(*value);
  return std::nullopt;
}

// A 16-bit stereo 48 kHz WAV file of a sine at half of full scale.
void writeTone(const std::filesystem::path& file, double frequency, double seconds);

class SoundDesk {
 public:
  // Starts and arranges the server; why the test must be skipped when it cannot start. `folder`
  // holds the tone file.
  std::optional<std::string> arrange(const std::string& clientName,
                                     const std::filesystem::path& folder);
  // Stops the tone and the server, and gives PULSE_SERVER back its old value.
  void restore();

  // Starts paplay with the tone on the default output; the index of its stream.
  std::uint32_t playTone();
  std::string defaultSink();
  std::string sinkOfStream(std::uint32_t index);
  // The loudest sample a sink plays during half a second, full scale being 1; -1 when its
  // monitor could not be recorded.
  float monitorPeak(const std::string& sink);
  std::shared_ptr<audio::PulseRecordStream> recordMonitor(const std::string& sink,
                                                          audio::CaptureSource::Handlers handlers);

  std::shared_ptr<audio::PulseClient> client;
  std::unique_ptr<ChildProcess> player;

 private:
  bool addNullSink(const std::string& name);

  std::unique_ptr<PrivateSoundServer> server_;
  std::optional<std::string> formerAddress_;
  std::filesystem::path tone_;
};

}  // namespace orva::test
