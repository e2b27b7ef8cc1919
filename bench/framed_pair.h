#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "platform/net/connection.h"
#include "protocol/byte_writer.h"
#include "protocol/framed_connection.h"

namespace orva::bench {

// A framed connection on each end of a connected pair, as a session holds them: the host's end
// sends video frames of one size and the phone's end counts what arrives. Either end closing
// during a run ends the benchmark, since its figures would mean nothing.
class FramedPair {
 public:
  FramedPair(const net::ConnectionRef& hostEnd, const SerialQueueRef& hostQueue,
             const net::ConnectionRef& phoneEnd, const SerialQueueRef& phoneQueue,
             std::size_t frameBytes)
      : frameBytes_(frameBytes),
        host_(FramedConnection::make(hostEnd, hostQueue)),
        phone_(FramedConnection::make(phoneEnd, phoneQueue)) {
    phone_->onMessage = [this](MessageType, Bytes body) {
      if (body.size() != frameBytes_) std::abort();
      std::lock_guard lock(lock_);
      if (++received_ == wanted_) arrived_.notify_all();
    };
    auto abortOnClose = [](const std::optional<net::NetError>& error) {
      std::fprintf(stderr, "a connection ended during the run: %s\n",
                   error ? error->description.c_str() : "in order");
      std::abort();
    };
    host_->onClose = abortOnClose;
    phone_->onClose = abortOnClose;
    // Both connections are ready already: handed over on their queues, as a door does.
    for (const auto& framed : {host_, phone_}) {
      framed->queue()->sync([&] { framed->start(/*alreadyReady=*/true); });
    }
  }

  ~FramedPair() {
    // The end of one side is news to the other: neither may abort over it now.
    for (const auto& framed : {host_, phone_}) {
      framed->queue()->sync([&] { framed->onClose = nullptr; });
    }
    for (const auto& framed : {host_, phone_}) {
      framed->close();
      framed->queue()->sync([] {});
    }
  }

  FramedPair(const FramedPair&) = delete;
  FramedPair& operator=(const FramedPair&) = delete;

  // The next `count` frames to arrive make a round.
  void expect(int count) {
    std::lock_guard lock(lock_);
    received_ = 0;
    wanted_ = count;
  }

  void send(Frame frame) { host_->send(std::move(frame)); }

  void waitForAll() {
    std::unique_lock lock(lock_);
    arrived_.wait(lock, [&] { return received_ == wanted_; });
  }

  // A video frame of the pair's size, as an encoder hands it over.
  Frame frame() const {
    ByteWriter writer(MessageType::videoFrame, ByteWriter::kHeaderSize + frameBytes_);
    writer.fill(frameBytes_, [](std::span<std::uint8_t> body) {
      std::fill(body.begin(), body.end(), std::uint8_t{0x42});
    });
    return writer.finishFrame();
  }

 private:
  const std::size_t frameBytes_;
  FramedConnectionRef host_;
  FramedConnectionRef phone_;
  std::mutex lock_;
  std::condition_variable arrived_;
  int received_ = 0;
  int wanted_ = 0;
};

}  // namespace orva::bench
