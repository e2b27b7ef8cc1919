#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/audio/sound_server.h"

namespace orva::test {

// A sound server in memory, with the PulseAudio behaviour the speaker mute relies on: a stream
// moved onto the default sink follows the default from then on, one moved elsewhere stays where
// it was put, and a removed sink's streams fall back to the default. The test plays the user
// (changing the default, adding and removing sinks, starting streams), which the server reports
// through its event handler as PulseAudio would.
class FakeSoundServer final : public audio::SoundServer {
 public:
  static constexpr const char* kHostSink = "orva_phone";

  struct Stream {
    std::uint32_t index = 0;
    std::string sink;
    bool followsDefault = true;
  };

  FakeSoundServer();

  // SoundServer
  std::string hostSinkName() const override { return kHostSink; }
  audio::SoundResult<std::string> defaultSink() override;
  audio::SoundResult<std::vector<audio::SinkInfo>> sinks() override;
  audio::SoundResult<std::vector<audio::SinkInputInfo>> streams() override;
  std::optional<audio::SoundServerError> setDefaultSink(const std::string& name) override;
  std::optional<audio::SoundServerError> moveStream(std::uint32_t stream,
                                                    const std::string& sink) override;
  std::optional<audio::SoundServerError> ensureHostSink() override;
  std::optional<audio::SoundServerError> removeHostSink() override;
  void setEventHandler(EventHandler handler) override;
  std::optional<audio::SoundServerError> setListening(bool listening) override;

  // The user and the machine.
  void userSetsDefault(const std::string& name);
  void addSink(const std::string& name,
               audio::SinkTransport transport = audio::SinkTransport::builtIn);
  void removeSink(const std::string& name);
  // Starts a stream on `sink`, or on the default sink when empty; its index.
  std::uint32_t play(const std::string& sink = {});
  // Sinks whose turn as the default the server refuses.
  void refuseDefault(const std::string& name, bool refuse = true);

  // Runs before every change the speaker mute makes, with the change's description.
  void setBeforeChange(std::function<void(const std::string& change)> hook);

  std::string currentDefault();
  std::string sinkOf(std::uint32_t stream);
  bool hasSink(const std::string& name);
  bool listening();

 private:
  void emit(audio::ServerEvent event, std::uint32_t index);
  void setDefaultLocked(const std::string& name);
  bool hasSinkLocked(const std::string& name) const;
  std::optional<std::uint32_t> sinkIndexLocked(const std::string& name) const;
  void beforeChange(const std::string& change);

  std::mutex lock_;
  std::vector<audio::SinkInfo> sinks_;
  std::string default_;
  std::vector<Stream> streams_;
  std::set<std::string> refused_;
  std::uint32_t nextSink_ = 0;
  std::uint32_t nextStream_ = 0;
  bool listening_ = false;
  EventHandler handler_;
  std::function<void(const std::string&)> beforeChange_;
};

}  // namespace orva::test
