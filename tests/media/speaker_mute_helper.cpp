// Runs the speaker mute as the host does, with the host's shutdown on a termination signal, for
// the tests that end a host by a signal:
//   speaker_mute_helper <settings file> silence   puts back leftovers, silences the speakers for a
//                                                 streaming session, prints "silenced", waits
//   speaker_mute_helper <settings file> restore   puts back leftovers, prints "restored", exits
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "media/mac_speaker_mute.h"
#include "platform/audio/pulse_client.h"
#include "platform/audio/pulse_sound_server.h"
#include "platform/log/log_sink.h"
#include "platform/log/terminal_sink.h"
#include "platform/process/termination_signals.h"

namespace {

class QuietLog final : public orva::LogSink {
 public:
  void write(const orva::LogRecord&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  using namespace orva;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <settings file> silence|restore\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[2];
  TerminationSignals::block();
  if (const char* show = std::getenv("ORVA_TEST_LOG"); show && *show == '1') {
    LogRouting::setOutput(std::make_shared<TerminalSink>());
  } else {
    LogRouting::setOutput(std::make_shared<QuietLog>());
  }

  auto settings = std::make_shared<Settings>(argv[1]);
  auto client = audio::PulseClient::make("orva speaker mute helper");
  auto mainQueue = SerialQueue::make("main");
  auto mute =
      MacSpeakerMute::make(settings, std::make_shared<audio::PulseSoundServer>(client), mainQueue);
  auto silenced = std::make_shared<std::promise<void>>();
  mainQueue->sync([&] {
    mute->onChange = [silenced, told = false](bool on) mutable {
      if (on && !told) {
        told = true;
        silenced->set_value();
      }
    };
  });

  TerminationSignals::handOver({{.name = "speakers",
                                 .patience = std::chrono::seconds(2),
                                 .run = [mute] { mute->quit(std::chrono::seconds(2)); }}});
  mute->restoreLeftovers();
  if (mode == "restore") {
    mute->policy();  // waits until the leftovers were handled
    std::printf("restored\n");
    std::fflush(stdout);
    return 0;
  }
  mute->streamingStarted(Uuid::random());
  if (silenced->get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::printf("not silenced\n");
    return 1;
  }
  std::printf("silenced\n");
  std::fflush(stdout);
  while (true) ::pause();
}
