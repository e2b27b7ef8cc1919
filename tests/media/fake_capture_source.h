#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "media/audio_capture.h"

namespace orva::test {

// Stands in for the sound server's record stream: the test opens, readies, feeds and ends the
// streams; an open while a failure is set fails.
class FakeCaptureSource final : public audio::CaptureSource {
 public:
  class Stream final : public audio::CaptureStream {
   public:
    explicit Stream(Handlers handlers) : handlers_(std::move(handlers)) {}
    void close() override {
      std::lock_guard guard(lock_);
      handlers_ = {};
    }
    // What the server's thread would do; does nothing once the stream is closed.
    void ready(const std::optional<audio::SoundServerError>& error = std::nullopt) {
      std::lock_guard guard(lock_);
      if (handlers_.onReady) handlers_.onReady(error);
    }
    void deliver(audio::PcmBuffer buffer) {
      std::lock_guard guard(lock_);
      if (handlers_.onData) handlers_.onData(std::move(buffer));
    }
    void end(const audio::SoundServerError& error) {
      std::lock_guard guard(lock_);
      if (handlers_.onEnded) handlers_.onEnded(error);
    }

   private:
    std::mutex lock_;
    Handlers handlers_;
  };

  audio::SoundResult<std::shared_ptr<audio::CaptureStream>> open(Handlers handlers) override {
    if (onOpen) onOpen();
    std::unique_lock guard(lock_);
    ++opens_;
    if (failure_) return *failure_;
    auto stream = std::make_shared<Stream>(std::move(handlers));
    streams_.push_back(stream);
    changed_.notify_all();
    const bool readyNow = readyAtOnce;
    guard.unlock();
    if (readyNow) stream->ready();
    return std::shared_ptr<audio::CaptureStream>(stream);
  }

  // Opens asked for, the failed ones included.
  std::size_t opens() {
    std::lock_guard guard(lock_);
    return opens_;
  }
  // The stream opened last, if any.
  std::shared_ptr<Stream> newest() {
    std::lock_guard guard(lock_);
    return streams_.empty() ? nullptr : streams_.back();
  }
  // Waits (five seconds at most) until `count` streams were opened, then gives that one.
  std::shared_ptr<Stream> opened(std::size_t count = 1) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(5), [&] { return streams_.size() >= count; });
    return streams_.size() >= count ? streams_[count - 1] : nullptr;
  }
  void setFailure(std::optional<audio::SoundServerError> error) {
    std::lock_guard guard(lock_);
    failure_ = std::move(error);
  }

  // Runs on the opening thread as a stream is opened.
  std::function<void()> onOpen;
  bool readyAtOnce = true;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<audio::SoundServerError> failure_;
  std::size_t opens_ = 0;
  std::vector<std::shared_ptr<Stream>> streams_;
};

}  // namespace orva::test
