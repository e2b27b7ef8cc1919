#pragma once
// A stream that starts and then has nothing to show: a screen that never changes and an encoder
// that is never handed a picture. Enough for the session tests that need a running stream (the
// pointer, the sound) without pictures.
#include <functional>
#include <memory>

#include "media/stream_pipeline.h"

namespace orva::test {

class StillScreen final : public ScreenSource {
 public:
  Look capture() override { return Unchanged{}; }
  Look captureStill() override { return Failure{.lasting = false, .description = "still"}; }
};

class IdleEncoder final : public video::CodecSession {
 public:
  std::int32_t encode(const std::shared_ptr<const VideoPicture>&, bool, std::int64_t,
                      std::vector<EncodedSample>&) override {
    return 0;
  }
  void drain(std::vector<EncodedSample>&) override {}
  bool setBitrate(std::int64_t) override { return true; }
  bool usesHardware() const override { return false; }
  std::string_view encoderName() const override { return "idle"; }
};

// For HostSession::Environment::makePipeline.
inline std::function<std::shared_ptr<StreamPipeline>()> idlePipelines(
    std::shared_ptr<Clock> clock) {
  return [clock] {
    StreamPipeline::Components components;
    components.clock = clock;
    components.openScreen = [](const ScreenSource::Request&) -> ScreenSource::OpenResult {
      return std::make_unique<StillScreen>();
    };
    components.openEncoder = [](const video::SessionSpec&) -> video::OpenResult {
      return std::make_unique<IdleEncoder>();
    };
    return StreamPipeline::make(std::move(components));
  };
}

}  // namespace orva::test
