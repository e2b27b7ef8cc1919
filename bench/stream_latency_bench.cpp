// What the host adds between the screen and the network: per-frame latency from the capture of a
// picture to its encoded bytes written to a loopback TLS connection, and the frame rate it
// sustains, for H.264 and HEVC at 1920x1080 and 60 fps, on a private Xvfb whose screen changes
// faster than it is captured. The real stream pipeline runs with its real parts (X11 capture
// and conversion, the libavcodec encoder, the flow gate), wired to a FramedConnection as a
// session wires it, with a phone on the other end of the connection acknowledging every frame.
//
// A frame's latency starts when the pipeline's look at the screen starts and is cut into stages:
// grab and conversion, waiting for the encoder, encoding (with the encoder library's own call
// timed apart) and building the message, and the TLS write.
//
// In the same run, on the same screen, ffmpeg grabs and encodes with libx264 (ultrafast,
// zerolatency) and libx265 to nowhere, and its own figures are printed next to ours: its frame
// rate, and its encoder's time per frame from -benchmark_all (ffmpeg times neither its grab nor
// its colour conversion, so that figure compares with our encoder library's time, not with the
// whole path).
//
// What each frame costs is the processor time per frame written: for the host, every thread of
// this process but the bench's own (the phone's end, the drawer); for ffmpeg, its whole process.
// The X server's time per frame is printed beside both: it grabs the pictures for either.
//
// Then the whole host, as the application builds it, with a test phone logging in: the time
// from the phone's hello to its first picture, step by step as the host logs them, and what the
// host spends while the phone watches a screen that does not change.
//
// A timed program rather than Google Benchmark: the pipeline runs at a fixed frame rate, and
// what counts is the spread of many frames' latencies, not the time of one call.
//
//   stream_latency_bench [--seconds=10] [--warmup=2] [--runs=3] [--only=stream|ffmpeg|host]
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/x11_screen_source.h"
#include "cpu_use.h"
#include "environment/private_x_server.h"
#include "ffmpeg_grab_run.h"
#include "media/stream_pipeline.h"
#include "phone/client_message_encoder.h"
#include "platform/allocator_tuning.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/tls_psk_connection.h"
#include "platform/net/tls_psk_listener.h"
#include "platform/video/codec_session.h"
#include "protocol/client_message.h"
#include "protocol/framed_connection.h"
#include "scrolling_window_drawer.h"
#include "whole_host_run.h"

namespace {

using namespace orva;
using bench::CpuUse;
using bench::FfmpegGrabRun;
using bench::WholeHostRun;
using Micros = std::uint64_t;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
// The screen is redrawn this many times per captured frame.
constexpr int kRedrawsPerFrame = 2;
// The stated aims for H.264 on this machine: capture to socket, and the processor time per frame
// against ffmpeg's with its default threads.
constexpr double kTargetMedianMs = 8;
constexpr double kTargetP99Ms = 20;
constexpr double kTargetCpuShare = 0.5;
// A still screen with a phone watching, in cores.
constexpr double kTargetStillCores = 0.01;
// "Holds 60 fps": a late capture beat is skipped, not caught up, so a handful of lost beats over
// the window is allowed.
constexpr double kHeldShare = 0.98;

// The pipeline's own clock, in the unit of its frames' capture times.
Micros uptimeMicros() {
  return static_cast<Micros>(std::chrono::duration_cast<std::chrono::microseconds>(
                                 systemClock()->uptime().time_since_epoch())
                                 .count());
}

double processCpuSeconds() {
  timespec spent{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
  return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

int processorsToRunOn() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double medianOf(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Median and 99th percentile (nearest rank) of a set of milliseconds.
struct Spread {
  double median = NAN;
  double p99 = NAN;
};

Spread spreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(values.size())));
  return {values[values.size() / 2], values[std::max<std::size_t>(rank, 1) - 1]};
}

// ---- Where each captured picture came from ----

// When each picture the capture handed out was taken: from the start of the look at the screen
// to the picture ready for the encoder (the grab and the conversion to I420).
class CaptureLog {
 public:
  struct Picture {
    Micros lookStarted = 0;
    Micros ready = 0;
  };

  // Every look, whatever it found.
  void look(Micros started) {
    std::lock_guard guard(lock_);
    looks_.push_back(started);
  }

  void picture(Micros lookStarted, Micros ready) {
    std::lock_guard guard(lock_);
    pictures_.push_back({lookStarted, ready});
  }

  void unchangedLook(Micros started) {
    std::lock_guard guard(lock_);
    unchanged_.push_back(started);
  }

  // Capture beats that passed without a look: the pipeline skips the beats it is late for
  // instead of catching up, so each gap between two looks longer than one interval lost some.
  std::size_t skippedBeatsBetween(Micros from, Micros to, Micros interval) const {
    std::lock_guard guard(lock_);
    std::size_t skipped = 0;
    for (std::size_t i = 1; i < looks_.size(); ++i) {
      if (looks_[i] < from || looks_[i] >= to) continue;
      const double beats = std::round(static_cast<double>(looks_[i] - looks_[i - 1]) /
                                      static_cast<double>(interval));
      if (beats > 1) skipped += static_cast<std::size_t>(beats) - 1;
    }
    return skipped;
  }

  // How far behind its beat each look started, within one interval (a look later than that
  // shows as a skipped beat). The beats lie on one grid from `firstBeat` on: the pipeline keeps
  // its schedule when it skips.
  std::vector<double> latenessBetween(Micros from, Micros to, Micros firstBeat,
                                      double intervalMicros) const {
    std::lock_guard guard(lock_);
    std::vector<double> lateness;
    for (const Micros look : looks_) {
      if (look < from || look >= to || look < firstBeat) continue;
      const double sinceFirst = static_cast<double>(look - firstBeat);
      lateness.push_back(std::fmod(sinceFirst, intervalMicros) / 1000.0);
    }
    return lateness;
  }

  // The picture the pipeline handed to the encoder at `submitted`. The pipeline only ever encodes
  // or parks its newest picture (a newer one replaces a parked one), so it is the newest one
  // ready by then.
  std::optional<Picture> pictureEncodedAt(Micros submitted) const {
    std::lock_guard guard(lock_);
    const auto after =
        std::upper_bound(pictures_.begin(), pictures_.end(), submitted,
                         [](Micros time, const Picture& picture) { return time < picture.ready; });
    if (after == pictures_.begin()) return std::nullopt;
    return *std::prev(after);
  }

  std::size_t picturesBetween(Micros from, Micros to) const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(
        std::count_if(pictures_.begin(), pictures_.end(), [&](const Picture& picture) {
          return picture.lookStarted >= from && picture.lookStarted < to;
        }));
  }

  std::size_t unchangedBetween(Micros from, Micros to) const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::count_if(
        unchanged_.begin(), unchanged_.end(), [&](Micros at) { return at >= from && at < to; }));
  }

 private:
  mutable std::mutex lock_;
  // In the order taken: the pipeline looks from one queue.
  std::vector<Micros> looks_;
  std::vector<Picture> pictures_;
  std::vector<Micros> unchanged_;
};

// The X server's screen as the pipeline sees it, with the time of every look noted.
class TimedScreenSource final : public ScreenSource {
 public:
  TimedScreenSource(std::unique_ptr<ScreenSource> screen, std::shared_ptr<CaptureLog> log)
      : screen_(std::move(screen)), log_(std::move(log)) {}

  Look capture() override {
    return timed([this] { return screen_->capture(); });
  }
  Look captureStill() override {
    return timed([this] { return screen_->captureStill(); });
  }

  static Opener opener(const std::string& displayName, std::shared_ptr<CaptureLog> log) {
    return [open = X11ScreenSource::opener(displayName), log](const Request& request) {
      auto opened = open(request);
      if (auto* screen = std::get_if<std::unique_ptr<ScreenSource>>(&opened)) {
        return OpenResult(std::make_unique<TimedScreenSource>(std::move(*screen), log));
      }
      return opened;
    };
  }

 private:
  Look timed(const std::function<Look()>& take) {
    const Micros started = uptimeMicros();
    Look look = take();
    const Micros ready = uptimeMicros();
    log_->look(started);
    if (auto* picture = std::get_if<Picture>(&look); picture && *picture) {
      log_->picture(started, ready);
    } else if (std::holds_alternative<Unchanged>(look)) {
      log_->unchangedLook(started);
    }
    return look;
  }

  std::unique_ptr<ScreenSource> screen_;
  std::shared_ptr<CaptureLog> log_;
};

// ---- The encoder library's own time ----

// Each picture's time inside the encoder library (libx264, libx265), to set beside ffmpeg's
// figure for the same library.
class EncodeLog {
 public:
  void encoded(Micros finished, double milliseconds) {
    std::lock_guard guard(lock_);
    calls_.emplace_back(finished, milliseconds);
  }

  void opened(std::string_view name) {
    std::lock_guard guard(lock_);
    name_ = name;
  }

  std::vector<double> between(Micros from, Micros to) const {
    std::lock_guard guard(lock_);
    std::vector<double> times;
    for (const auto& [finished, milliseconds] : calls_) {
      if (finished >= from && finished < to) times.push_back(milliseconds);
    }
    return times;
  }

  std::string name() const {
    std::lock_guard guard(lock_);
    return name_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<Micros, double>> calls_;
  std::string name_;
};

class TimedCodecSession final : public video::CodecSession {
 public:
  TimedCodecSession(std::unique_ptr<video::CodecSession> session, std::shared_ptr<EncodeLog> log)
      : session_(std::move(session)), log_(std::move(log)) {
    log_->opened(session_->encoderName());
  }

  std::int32_t encode(const std::shared_ptr<const VideoPicture>& picture, bool forceKeyframe,
                      std::int64_t presentationMicros, std::vector<EncodedSample>& out) override {
    const Micros started = uptimeMicros();
    const std::int32_t status = session_->encode(picture, forceKeyframe, presentationMicros, out);
    const Micros finished = uptimeMicros();
    log_->encoded(finished, static_cast<double>(finished - started) / 1000.0);
    return status;
  }
  void drain(std::vector<EncodedSample>& out) override { session_->drain(out); }
  bool setBitrate(std::int64_t bitsPerSecond) override {
    return session_->setBitrate(bitsPerSecond);
  }
  bool usesHardware() const override { return session_->usesHardware(); }
  std::string_view encoderName() const override { return session_->encoderName(); }

  static video::SessionOpener opener(video::SessionOpener open, std::shared_ptr<EncodeLog> log) {
    return [open = std::move(open), log](const video::SessionSpec& spec) {
      auto opened = open(spec);
      if (auto* session = std::get_if<std::unique_ptr<video::CodecSession>>(&opened)) {
        return video::OpenResult(std::make_unique<TimedCodecSession>(std::move(*session), log));
      }
      return opened;
    };
  }

 private:
  std::unique_ptr<video::CodecSession> session_;
  std::shared_ptr<EncodeLog> log_;
};

// ---- What became of each frame ----

struct VideoFrameHead {
  std::uint32_t frameID = 0;
  Micros submitted = 0;  // the capture time the pipeline writes: when it handed over the picture
  std::uint8_t flags = 0;
};

std::uint64_t littleEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// The fixed fields of a videoFrame body: frame id (u32), capture time (u64), flags (u8).
std::optional<VideoFrameHead> videoFrameHead(const std::uint8_t* body, std::size_t size) {
  if (size < 13) return std::nullopt;
  return VideoFrameHead{static_cast<std::uint32_t>(littleEndian(body, 4)),
                        littleEndian(body + 4, 8), body[12]};
}

// A whole frame: length (u32), type byte, body.
std::optional<VideoFrameHead> videoFrameHeadOfFrame(const SendBuffer& frame) {
  constexpr std::size_t kHeader = FramedConnection::kHeaderSize;
  if (frame.size() < kHeader || frame[4] != static_cast<std::uint8_t>(MessageType::videoFrame)) {
    return std::nullopt;
  }
  return videoFrameHead(frame.data() + kHeader, frame.size() - kHeader);
}

class FrameLog {
 public:
  struct Times {
    VideoFrameHead head;
    std::size_t bytes = 0;
    Micros handed = 0;   // given to the connection
    Micros written = 0;  // all its bytes went to the socket
    Micros arrived = 0;  // the phone had read it whole
  };

  // The stream's information goes out right after the pipeline has set its first capture beat.
  void streamAnnounced(Micros at) {
    std::lock_guard guard(lock_);
    if (!announced_) announced_ = at;
  }

  Micros announced() const {
    std::lock_guard guard(lock_);
    return announced_;
  }

  void handed(const VideoFrameHead& head, std::size_t bytes, Micros at) {
    std::lock_guard guard(lock_);
    frames_[head.frameID] = {head, bytes, at, 0, 0};
  }

  void written(std::uint32_t frameID, Micros at) {
    std::lock_guard guard(lock_);
    if (auto found = frames_.find(frameID); found != frames_.end()) found->second.written = at;
  }

  void arrived(std::uint32_t frameID, Micros at) {
    std::lock_guard guard(lock_);
    if (auto found = frames_.find(frameID); found != frames_.end()) found->second.arrived = at;
  }

  std::vector<Times> all() const {
    std::lock_guard guard(lock_);
    std::vector<Times> times;
    for (const auto& [id, frame] : frames_) times.push_back(frame);
    return times;
  }

 private:
  mutable std::mutex lock_;
  Micros announced_ = 0;
  std::map<std::uint32_t, Times> frames_;
};

// The host's side of the TLS connection, noting when each video frame is handed to it and when
// its last byte went to the socket.
class TimedConnection final : public net::Connection {
 public:
  TimedConnection(net::ConnectionRef connection, std::shared_ptr<FrameLog> log)
      : connection_(std::move(connection)), log_(std::move(log)) {}

  void setStateHandler(StateHandler handler) override {
    connection_->setStateHandler(std::move(handler));
  }
  void start(SerialQueueRef queue) override { connection_->start(std::move(queue)); }
  net::ConnectionState state() const override { return connection_->state(); }
  void receive(std::size_t length, ReceiveCompletion completion) override {
    connection_->receive(length, std::move(completion));
  }
  void send(SendBuffer bytes, SendCompletion completion) override {
    if (bytes.size() > 4 && bytes[4] == static_cast<std::uint8_t>(MessageType::streamInfo)) {
      log_->streamAnnounced(uptimeMicros());
    }
    const auto head = videoFrameHeadOfFrame(bytes);
    if (!head) return connection_->send(std::move(bytes), std::move(completion));
    log_->handed(*head, bytes.size(), uptimeMicros());
    connection_->send(std::move(bytes),
                      [log = log_, frameID = head->frameID, completion = std::move(completion)](
                          const std::optional<net::NetError>& error) {
                        if (!error) log->written(frameID, uptimeMicros());
                        if (completion) completion(error);
                      });
  }
  void cancel() override { connection_->cancel(); }
  std::optional<std::string> pskIdentity() const override { return connection_->pskIdentity(); }
  std::optional<Bytes> exportKeyingMaterial(std::string_view label,
                                            std::size_t length) const override {
    return connection_->exportKeyingMaterial(label, length);
  }
  std::optional<net::Endpoint> remoteEndpoint() const override {
    return connection_->remoteEndpoint();
  }

 private:
  net::ConnectionRef connection_;
  std::shared_ptr<FrameLog> log_;
};

// ---- The loopback link: host and phone ----

net::PreSharedKey benchKey() { return {"qba-d:bench", Bytes(32, 0x5a)}; }

net::TlsPskParameters serverParameters() {
  net::TlsPskParameters parameters;
  parameters.keys = {benchKey()};
  return parameters;
}

std::future<void> startConnection(const net::ConnectionRef& connection,
                                  const SerialQueueRef& queue) {
  auto ready = std::make_shared<std::promise<void>>();
  connection->setStateHandler([ready](net::ConnectionState state, const auto&) {
    if (state == net::ConnectionState::ready) ready->set_value();
  });
  connection->start(queue);
  return ready->get_future();
}

// A TLS-PSK connection over loopback with a FramedConnection on each end: the host's end feeds
// the pipeline's acknowledgements as a session does, the phone's end acknowledges every video
// frame as soon as it has read it (decoding is the phone's time, not the host's).
class LoopbackLink {
 public:
  LoopbackLink(const std::shared_ptr<StreamPipeline>& pipeline, std::shared_ptr<FrameLog> log) {
    auto listenerQueue = SerialQueue::make("qba.bench.listener");
    auto listener = net::TlsPskListener::make(serverParameters(), std::nullopt);
    std::promise<std::uint16_t> listening;
    std::promise<net::ConnectionRef> accepted;
    listener->setStateHandler([&](net::ListenerState state, const auto&) {
      if (state == net::ListenerState::ready) listening.set_value(*listener->port());
    });
    listener->setNewConnectionHandler(
        [&](net::ConnectionRef connection) { accepted.set_value(std::move(connection)); });
    listener->start(listenerQueue);
    const std::uint16_t port = listening.get_future().get();
    net::ConnectionRef phoneEnd =
        net::TlsPskConnection::connect({"127.0.0.1", port}, benchKey(), {});
    auto phoneReady = startConnection(phoneEnd, phoneQueue_);
    net::ConnectionRef hostEnd = accepted.get_future().get();
    auto hostReady = startConnection(hostEnd, hostQueue_);
    hostReady.get();
    phoneReady.get();
    listenerQueue->sync([&] {
      listener->setStateHandler(nullptr);
      listener->setNewConnectionHandler(nullptr);
      listener->cancel();
    });

    host_ = FramedConnection::make(std::make_shared<TimedConnection>(hostEnd, log), hostQueue_);
    phone_ = FramedConnection::make(phoneEnd, phoneQueue_);
    wireHost(pipeline);
    wirePhone(std::move(log));
    for (const auto& framed : {host_, phone_}) {
      framed->queue()->sync([&] { framed->start(/*alreadyReady=*/true); });
    }
  }

  ~LoopbackLink() {
    for (const auto& framed : {host_, phone_}) {
      framed->queue()->sync([&] { framed->onClose = nullptr; });
    }
    for (const auto& framed : {host_, phone_}) {
      framed->close();
      framed->queue()->sync([] {});
    }
  }

  bool closedEarly() const { return closedEarly_.load(); }

 private:
  void wireHost(const std::shared_ptr<StreamPipeline>& pipeline) {
    const std::weak_ptr<FramedConnection> connection = host_;
    pipeline->sendMessage = [connection](Frame frame) {
      if (auto held = connection.lock()) held->send(std::move(frame));
    };
    pipeline->queuedBytes = [connection]() -> std::int64_t {
      auto held = connection.lock();
      return held ? held->queuedBytes() : 0;
    };
    host_->onMessage = [weak = std::weak_ptr<StreamPipeline>(pipeline)](MessageType type,
                                                                        Bytes body) {
      std::optional<ClientMessage> message;
      try {
        message = decodeClientMessage(type, body);
      } catch (const std::exception&) {
        return;
      }
      auto* ack = message ? std::get_if<client::FrameAck>(&*message) : nullptr;
      auto pipeline = weak.lock();
      if (ack && pipeline) pipeline->handleAck(ack->frameID);
    };
    host_->onClose = [this](const auto&) { closedEarly_ = true; };
  }

  void wirePhone(std::shared_ptr<FrameLog> log) {
    phone_->onMessage = [log = std::move(log), connection = std::weak_ptr<FramedConnection>(
                                                   phone_)](MessageType type, Bytes body) {
      if (type != MessageType::videoFrame) return;
      const auto head = videoFrameHead(body.data(), body.size());
      if (!head) return;
      log->arrived(head->frameID, uptimeMicros());
      if (auto held = connection.lock()) {
        held->send(phone::encodeClientMessage(client::FrameAck{head->frameID}));
      }
    };
    phone_->onClose = [this](const auto&) { closedEarly_ = true; };
  }

  // The host's end runs where a session's does; the phone's is the bench's own.
  SerialQueueRef hostQueue_ = SerialQueue::make("qba.session");
  SerialQueueRef phoneQueue_ = SerialQueue::make("bench.phone");
  FramedConnectionRef host_;
  FramedConnectionRef phone_;
  std::atomic<bool> closedEarly_{false};
};

// ---- One measured stream ----

struct StreamFigures {
  std::string failure;
  std::string stream;  // the pipeline's own words: size and codec
  double fps = 0;      // frames written to the socket per second
  Spread toSocket;     // look started → last byte written to the socket
  Spread toPhone;      // look started → read whole by the phone
  Spread capture;      // look started → picture ready (grab and conversion)
  Spread waiting;      // picture ready → handed to the encoder
  Spread encoding;     // handed to the encoder → message given to the connection
  Spread writing;      // given to the connection → written to the socket
  Spread keyEncoding;  // the encode stage of key frames alone
  Spread library;      // the encoder library's call alone
  Spread lateness;     // how far behind its beat a look started
  std::string encoderName;
  std::size_t frames = 0;
  std::size_t keyframes = 0;
  std::size_t unmatched = 0;  // frames whose picture could not be told
  std::size_t pictures = 0;   // looks that found a new picture
  std::size_t unchanged = 0;  // looks that found nothing new
  std::size_t skippedBeats = 0;
  std::int64_t dropped = 0;  // as the pipeline counts them
  double megabitsPerSecond = 0;
  double finalTargetMegabits = 0;  // the flow control's target at the last report
  double cpuPercent = 0;           // the whole process
  double hostCores = 0;            // the host's threads alone, per second
  double hostMsPerFrame = 0;       // the host's threads alone, per frame written
  double xServerMsPerFrame = 0;
  std::vector<CpuUse::Thread> threads;  // the host's busiest threads
};

double milliseconds(Micros from, Micros to) {
  return to >= from ? static_cast<double>(to - from) / 1000.0 : 0.0;
}

StreamFigures figuresOf(const FrameLog& frames, const CaptureLog& captures, Micros from,
                        Micros to) {
  StreamFigures figures;
  std::vector<double> toSocket, toPhone, capture, waiting, encoding, writing, keyEncoding;
  std::size_t bytes = 0;
  for (const auto& frame : frames.all()) {
    if (frame.written < from || frame.written >= to) continue;
    ++figures.frames;
    bytes += frame.bytes;
    if (frame.head.flags & 0x01) ++figures.keyframes;
    // A refinement re-encodes an older picture: its age says nothing about the path.
    if (frame.head.flags & 0x02) continue;
    const auto picture = captures.pictureEncodedAt(frame.head.submitted);
    if (!picture) {
      ++figures.unmatched;
      continue;
    }
    toSocket.push_back(milliseconds(picture->lookStarted, frame.written));
    if (frame.arrived) toPhone.push_back(milliseconds(picture->lookStarted, frame.arrived));
    capture.push_back(milliseconds(picture->lookStarted, picture->ready));
    waiting.push_back(milliseconds(picture->ready, frame.head.submitted));
    encoding.push_back(milliseconds(frame.head.submitted, frame.handed));
    writing.push_back(milliseconds(frame.handed, frame.written));
    if (frame.head.flags & 0x01) keyEncoding.push_back(encoding.back());
  }
  const double seconds = static_cast<double>(to - from) / 1e6;
  figures.fps = static_cast<double>(figures.frames) / seconds;
  figures.megabitsPerSecond = static_cast<double>(bytes) * 8 / seconds / 1e6;
  figures.toSocket = spreadOf(toSocket);
  figures.toPhone = spreadOf(toPhone);
  figures.capture = spreadOf(capture);
  figures.waiting = spreadOf(waiting);
  figures.encoding = spreadOf(encoding);
  figures.writing = spreadOf(writing);
  figures.keyEncoding = spreadOf(keyEncoding);
  figures.pictures = captures.picturesBetween(from, to);
  figures.unchanged = captures.unchangedBetween(from, to);
  figures.skippedBeats = captures.skippedBeatsBetween(from, to, 1'000'000 / kFps);
  return figures;
}

// Without a hardware encoder, a phone that prefers HEVC is streamed software H.264 (the
// encoder's attempts allow H.264 before HEVC). Refusing H.264 here makes the pipeline settle on
// software HEVC, the encoder this figure is about.
video::OpenResult hevcOnly(const video::SessionSpec& spec) {
  if (spec.codec == video::Codec::h264) return std::int32_t{-ENOSYS};
  return video::openCodecSession(spec);
}

struct StatsLog {
  std::mutex lock;
  std::vector<std::pair<Micros, StatsMessage>> reports;
  std::string resolution;
};

StreamFigures measureStream(const std::string& displayName, pid_t xServer, VideoCodec codec,
                            std::chrono::seconds warmUp, std::chrono::seconds measured) {
  auto captures = std::make_shared<CaptureLog>();
  auto frames = std::make_shared<FrameLog>();
  StreamPipeline::Components components;
  components.openScreen = TimedScreenSource::opener(displayName, captures);
  auto encodes = std::make_shared<EncodeLog>();
  components.openEncoder = TimedCodecSession::opener(
      codec == VideoCodec::hevc ? video::SessionOpener(hevcOnly)
                                : video::SessionOpener(video::openCodecSession),
      encodes);
  auto pipeline = StreamPipeline::make(std::move(components));
  LoopbackLink link(pipeline, frames);
  auto stats = std::make_shared<StatsLog>();
  pipeline->onStats = [stats](const StatsMessage& message, const std::string& resolution) {
    std::lock_guard guard(stats->lock);
    stats->reports.emplace_back(uptimeMicros(), message);
    stats->resolution = resolution;
  };

  const CaptureDisplay display{.id = 1,
                               .widthPt = kWidth,
                               .heightPt = kHeight,
                               .modePixels = std::pair<double, double>(kWidth, kHeight),
                               .area = {0, 0, kWidth, kHeight}};
  const StreamPipeline::Config config{
      .displayID = 1, .quality = StreamQuality::high, .fps = kFps, .codec = codec};
  std::promise<std::optional<StreamPipeline::StartError>> started;
  pipeline->start(config, display, [&started](std::optional<StreamPipeline::StartError> error) {
    started.set_value(std::move(error));
  });
  if (auto error = started.get_future().get()) {
    StreamFigures failed;
    failed.failure = error->description;
    return failed;
  }

  std::this_thread::sleep_for(warmUp);
  const Micros from = uptimeMicros();
  const double cpuBefore = processCpuSeconds();
  const auto threadsBefore = CpuUse::ofThisProcess();
  const double serverBefore = CpuUse::secondsOf(xServer).value_or(0);
  std::this_thread::sleep_for(measured);
  const Micros to = uptimeMicros();
  const double cpuAfter = processCpuSeconds();
  const auto spent = CpuUse::ofThisProcess().since(threadsBefore);
  const double serverSpent = CpuUse::secondsOf(xServer).value_or(0) - serverBefore;
  std::promise<void> stopped;
  pipeline->stop([&stopped] { stopped.set_value(); });
  stopped.get_future().get();

  StreamFigures figures = figuresOf(*frames, *captures, from, to);
  const double seconds = static_cast<double>(to - from) / 1e6;
  figures.cpuPercent = 100.0 * (cpuAfter - cpuBefore) / seconds;
  figures.hostCores = spent.host / seconds;
  if (figures.frames > 0) {
    figures.hostMsPerFrame = 1000 * spent.host / static_cast<double>(figures.frames);
    figures.xServerMsPerFrame = 1000 * serverSpent / static_cast<double>(figures.frames);
  }
  for (const auto& thread : spent.threads) {
    const bool own = thread.name.rfind(CpuUse::kBenchPrefix, 0) == 0;
    if (!own && thread.seconds > 0.01 * spent.host) figures.threads.push_back(thread);
  }
  figures.library = spreadOf(encodes->between(from, to));
  figures.encoderName = encodes->name();
  figures.lateness = spreadOf(captures->latenessBetween(from, to, frames->announced(), 1e6 / kFps));
  std::lock_guard guard(stats->lock);
  figures.stream = stats->resolution;
  for (const auto& [at, report] : stats->reports) {
    if (at > from && at <= to) figures.dropped += report.dropped;
    if (at <= to) figures.finalTargetMegabits = report.targetKbps / 1000.0;
  }
  if (link.closedEarly()) figures.failure = "the loopback connection closed during the run";
  return figures;
}

// ---- Printing ----

void printSpread(const char* name, const Spread& spread) {
  std::printf("    %-34s median %6.2f ms   p99 %6.2f ms\n", name, spread.median, spread.p99);
}

void printStream(const char* name, const StreamFigures& figures) {
  std::printf("  host %s\n", name);
  if (!figures.failure.empty()) {
    std::printf("    failed: %s\n", figures.failure.c_str());
    return;
  }
  std::printf("    stream %s, %.1f fps sustained, %zu frames (%zu key), %.1f Mbit/s\n",
              figures.stream.c_str(), figures.fps, figures.frames, figures.keyframes,
              figures.megabitsPerSecond);
  printSpread("capture to socket", figures.toSocket);
  printSpread("capture to phone (loopback peer)", figures.toPhone);
  printSpread("  of which grab + I420", figures.capture);
  printSpread("  waiting for the encoder", figures.waiting);
  printSpread("  encode + videoFrame message", figures.encoding);
  printSpread(("    of which " + figures.encoderName + " alone").c_str(), figures.library);
  printSpread("  TLS write to the socket", figures.writing);
  if (figures.keyframes > 0) printSpread("encode stage of key frames", figures.keyEncoding);
  printSpread("look started behind its beat", figures.lateness);
  std::printf(
      "    looks: %zu new pictures, %zu unchanged, %zu capture beats skipped; pipeline "
      "drops %lld; %zu frames not traced\n",
      figures.pictures, figures.unchanged, figures.skippedBeats,
      static_cast<long long>(figures.dropped), figures.unmatched);
  std::printf(
      "    bit rate target at the end %.1f Mbit/s; cpu %.0f%% (the whole bench process, "
      "phone end included)\n",
      figures.finalTargetMegabits, figures.cpuPercent);
  std::printf(
      "    host cpu per frame %.2f ms (%.2f cores, the phone's end and the drawer left out); "
      "X server %.2f ms per frame\n",
      figures.hostMsPerFrame, figures.hostCores, figures.xServerMsPerFrame);
  std::string busiest;
  for (const auto& thread : figures.threads) {
    char line[96];
    std::snprintf(
        line, sizeof line, "%s%s %.2f", busiest.empty() ? "" : ", ", thread.name.c_str(),
        1000 * thread.seconds / static_cast<double>(std::max<std::size_t>(figures.frames, 1)));
    busiest += line;
  }
  std::printf("    host cpu per frame by thread, ms: %s\n", busiest.c_str());
}

void printFfmpeg(const char* name, const FfmpegGrabRun::Result& result) {
  std::printf("  ffmpeg %s\n", name);
  if (!result.failure.empty()) {
    std::printf("    failed: %s\n", result.failure.c_str());
    return;
  }
  std::printf("    encoding %s, %.1f fps sustained, cpu %.0f%% (ffmpeg's -benchmark)\n",
              result.pixelFormat.c_str(), result.sustainedFps, result.cpuPercent);
  std::printf("    cpu per frame %.2f ms (%.2f cores); X server %.2f ms per frame\n",
              result.cpuMsPerFrame, result.cores, result.xServerMsPerFrame);
  printSpread("encoder library per frame", spreadOf(result.encodeMs));
  std::printf(
      "    (ffmpeg gives no capture-to-output time; its grab and conversion are untimed)\n");
}

struct Options {
  std::chrono::seconds measured{10};
  std::chrono::seconds warmUp{2};
  int runs = 3;
  // The parts measured: the stream pipeline alone, ffmpeg's, the whole host; empty for all.
  std::string only;

  bool measures(std::string_view part) const { return only.empty() || only == part; }
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    const auto value = [&](std::string_view name) -> std::optional<int> {
      if (argument.substr(0, name.size()) != name) return std::nullopt;
      return std::atoi(argv[i] + name.size());
    };
    if (auto seconds = value("--seconds=")) {
      options.measured = std::chrono::seconds(std::max(1, *seconds));
    } else if (auto warmUp = value("--warmup=")) {
      options.warmUp = std::chrono::seconds(std::max(0, *warmUp));
    } else if (auto runs = value("--runs=")) {
      options.runs = std::max(1, *runs);
    } else if (argument == "--only=stream" || argument == "--only=ffmpeg" ||
               argument == "--only=host") {
      options.only = argument.substr(7);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seconds=10] [--warmup=2] [--runs=3] "
                   "[--only=stream|ffmpeg|host]\n",
                   argv[0]);
      return std::nullopt;
    }
  }
  return options;
}

// ffmpeg's command lines, each after its x11grab input.
struct FfmpegVariant {
  const char* name;
  std::vector<std::string> arguments;
};

constexpr const char* kFfmpegAsGiven = "x11grab + libx264 ultrafast zerolatency (as given)";
constexpr const char* kFfmpeg420 = "x11grab + libx264 ultrafast zerolatency 4:2:0, default threads";
constexpr const char* kFfmpeg420OneThread =
    "x11grab + libx264 ultrafast zerolatency 4:2:0, -threads 1";
constexpr const char* kFfmpegHevc =
    "x11grab + libx265 ultrafast zerolatency 4:2:0, default threads";

const std::vector<FfmpegVariant>& ffmpegVariants() {
  static const std::vector<FfmpegVariant> variants = {
      {kFfmpegAsGiven,
       {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-f", "null", "-"}},
      {kFfmpeg420,
       {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-pix_fmt", "yuv420p",
        "-f", "null", "-"}},
      {kFfmpeg420OneThread,
       {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-pix_fmt", "yuv420p",
        "-threads", "1", "-f", "null", "-"}},
      {kFfmpegHevc,
       {"-c:v", "libx265", "-preset", "ultrafast", "-tune", "zerolatency", "-pix_fmt", "yuv420p",
        "-x265-params", "log-level=error", "-f", "null", "-"}},
  };
  return variants;
}

// The figures of every run, by what was measured.
struct Runs {
  std::map<std::string, std::vector<StreamFigures>> streams;
  std::map<std::string, std::vector<FfmpegGrabRun::Result>> ffmpeg;
  std::map<std::string, std::vector<WholeHostRun::Login>> logins;
  std::vector<WholeHostRun::Still> stills;
};

template <class Item>
double medianAcross(const std::vector<Item>& items, const std::function<double(const Item&)>& of) {
  std::vector<double> values;
  for (const auto& item : items) values.push_back(of(item));
  return medianOf(values);
}

void printLogin(const char* name, const WholeHostRun::Login& login) {
  std::printf("  whole host, a phone's hello asking for %s\n", name);
  if (!login.failure.empty()) {
    std::printf("    failed: %s\n", login.failure.c_str());
    return;
  }
  std::printf(
      "    from the hello: host accepts it %.1f ms, phone has the welcome %.1f ms, encoder made "
      "%.1f ms, capture started %.1f ms, phone has the stream's information %.1f ms, first "
      "picture %.1f ms\n",
      login.judged, login.welcome, login.encoderMade, login.captureStarted, login.streamInfo,
      login.firstFrame);
}

// The host's threads that woke more than a few times a second, or spent anything to speak of.
void printStill(const WholeHostRun::Still& still) {
  std::printf("  whole host, a still screen with the phone watching\n");
  if (!still.failure.empty()) {
    std::printf("    failed: %s\n", still.failure.c_str());
    return;
  }
  std::printf(
      "    host %.2f%% of a core, X server %.2f%%, over %.1f s; %lld frames went out meanwhile\n",
      100 * still.hostCores, 100 * still.xServerCores, still.seconds,
      static_cast<long long>(still.frames));
  std::string woke;
  for (const auto& thread : still.threads) {
    const double perSecond = static_cast<double>(thread.wakeups) / still.seconds;
    const double share = 100 * thread.seconds / still.seconds;
    if (perSecond < 3 && share < 0.05) continue;
    char line[160];
    std::snprintf(line, sizeof line, "%s%s %.0f/s %.2f%%", woke.empty() ? "" : ", ",
                  thread.name.c_str(), perSecond, share);
    woke += line;
  }
  std::printf("    wakeups and cpu by thread: %s\n", woke.empty() ? "none" : woke.c_str());
}

void printSummary(const Runs& runs) {
  std::printf("\nmedians of %zu runs\n",
              runs.streams.empty() ? std::size_t{0} : runs.streams.begin()->second.size());
  using F = StreamFigures;
  using R = FfmpegGrabRun::Result;
  using L = WholeHostRun::Login;
  for (const auto& [name, figures] : runs.streams) {
    std::printf(
        "  host %-6s %5.1f fps   capture to socket median %6.2f ms  p99 %6.2f ms   "
        "encode stage median %6.2f ms (library alone %6.2f ms)   %3.0f beats skipped"
        "   cpu per frame %5.2f ms (%.2f cores), X server %.2f ms\n",
        name.c_str(), medianAcross<F>(figures, [](const F& f) { return f.fps; }),
        medianAcross<F>(figures, [](const F& f) { return f.toSocket.median; }),
        medianAcross<F>(figures, [](const F& f) { return f.toSocket.p99; }),
        medianAcross<F>(figures, [](const F& f) { return f.encoding.median; }),
        medianAcross<F>(figures, [](const F& f) { return f.library.median; }),
        medianAcross<F>(figures, [](const F& f) { return static_cast<double>(f.skippedBeats); }),
        medianAcross<F>(figures, [](const F& f) { return f.hostMsPerFrame; }),
        medianAcross<F>(figures, [](const F& f) { return f.hostCores; }),
        medianAcross<F>(figures, [](const F& f) { return f.xServerMsPerFrame; }));
  }
  for (const auto& variant : ffmpegVariants()) {
    const auto found = runs.ffmpeg.find(variant.name);
    if (found == runs.ffmpeg.end()) continue;
    const auto& results = found->second;
    std::printf(
        "  ffmpeg %s\n         %5.1f fps   encode per frame median %6.2f ms  p99 %6.2f ms"
        "   cpu per frame %5.2f ms (%.2f cores), X server %.2f ms\n",
        variant.name, medianAcross<R>(results, [](const R& r) { return r.sustainedFps; }),
        medianAcross<R>(results, [](const R& r) { return spreadOf(r.encodeMs).median; }),
        medianAcross<R>(results, [](const R& r) { return spreadOf(r.encodeMs).p99; }),
        medianAcross<R>(results, [](const R& r) { return r.cpuMsPerFrame; }),
        medianAcross<R>(results, [](const R& r) { return r.cores; }),
        medianAcross<R>(results, [](const R& r) { return r.xServerMsPerFrame; }));
  }
  for (const auto& [name, logins] : runs.logins) {
    std::printf(
        "  hello to first picture, %-6s accepted %6.1f ms, welcome %6.1f ms, encoder made %6.1f "
        "ms, capture started %6.1f ms, stream information %6.1f ms, first picture %6.1f ms\n",
        name.c_str(), medianAcross<L>(logins, [](const L& l) { return l.judged; }),
        medianAcross<L>(logins, [](const L& l) { return l.welcome; }),
        medianAcross<L>(logins, [](const L& l) { return l.encoderMade; }),
        medianAcross<L>(logins, [](const L& l) { return l.captureStarted; }),
        medianAcross<L>(logins, [](const L& l) { return l.streamInfo; }),
        medianAcross<L>(logins, [](const L& l) { return l.firstFrame; }));
  }
  using S = WholeHostRun::Still;
  const double stillCores = medianAcross<S>(runs.stills, [](const S& s) { return s.hostCores; });
  if (!runs.stills.empty()) {
    std::printf("  still screen, phone watching: host %.2f%% of a core, X server %.2f%%\n",
                100 * stillCores,
                100 * medianAcross<S>(runs.stills, [](const S& s) { return s.xServerCores; }));
  }

  // The processor time per frame against ffmpeg's, codec by codec.
  const auto cpuRatio = [&](const char* stream, const char* ffmpeg) -> std::optional<double> {
    const auto host = runs.streams.find(stream);
    const auto theirs = runs.ffmpeg.find(ffmpeg);
    if (host == runs.streams.end() || theirs == runs.ffmpeg.end()) return std::nullopt;
    const double ours = medianAcross<F>(host->second, [](const F& f) { return f.hostMsPerFrame; });
    const double their =
        medianAcross<R>(theirs->second, [](const R& r) { return r.cpuMsPerFrame; });
    std::printf("  cpu per frame, host %s / ffmpeg %s: %.2f (%.2f ms / %.2f ms)\n", stream, ffmpeg,
                ours / their, ours, their);
    return ours / their;
  };
  const auto h264Ratio = cpuRatio("H.264", kFfmpeg420);
  cpuRatio("HEVC", kFfmpegHevc);

  const auto h264 = runs.streams.find("H.264");
  if (h264 == runs.streams.end()) return;
  const double fps = medianAcross<F>(h264->second, [](const F& f) { return f.fps; });
  const double median = medianAcross<F>(h264->second, [](const F& f) { return f.toSocket.median; });
  const double p99 = medianAcross<F>(h264->second, [](const F& f) { return f.toSocket.p99; });
  const double encode = medianAcross<F>(h264->second, [](const F& f) { return f.encoding.median; });
  const double library = medianAcross<F>(h264->second, [](const F& f) { return f.library.median; });
  const auto given = runs.ffmpeg.find(kFfmpegAsGiven);
  if (given != runs.ffmpeg.end()) {
    const double ffmpegFps =
        medianAcross<R>(given->second, [](const R& r) { return r.sustainedFps; });
    const double ffmpegEncode =
        medianAcross<R>(given->second, [](const R& r) { return spreadOf(r.encodeMs).median; });
    std::printf(
        "  host H.264 / ffmpeg (as given): fps %.2f, libx264 per frame %.2f, encode "
        "stage %.2f, whole capture to socket vs ffmpeg's encode alone %.2f\n",
        fps / ffmpegFps, library / ffmpegEncode, encode / ffmpegEncode, median / ffmpegEncode);
  }
  const bool held = fps >= kHeldShare * kFps;
  const bool quick = median <= kTargetMedianMs && p99 <= kTargetP99Ms;
  const bool frugal = h264Ratio && *h264Ratio <= kTargetCpuShare;
  std::printf(
      "target (H.264 holds %d fps, at least %.1f, capture to socket median at most %.0f ms and "
      "p99 at most %.0f ms, cpu per frame at most %.0f%% of ffmpeg's with default threads): "
      "%s\n",
      kFps, kHeldShare * kFps, kTargetMedianMs, kTargetP99Ms, 100 * kTargetCpuShare,
      held && quick && frugal ? "met" : "missed");
  if (!runs.stills.empty()) {
    std::printf("target (a still screen with a phone watching at most %.0f%% of a core): %s\n",
                100 * kTargetStillCores, stillCores <= kTargetStillCores ? "met" : "missed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) return 2;
  // Every thread this one starts is the bench's own unless it names itself.
  CpuUse::nameThisThread(std::string(CpuUse::kBenchPrefix) + "main");
  // As the host's main() does: the frames are large buffers, allocated and freed at frame rate.
  orva::tuneAllocatorForLargeBuffers();

  orva::x11::test::PrivateXServer server(kWidth, kHeight, 24);
  if (server.displayName().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  // The whole host's desktop is the process's display.
  setenv("DISPLAY", server.displayName().c_str(), 1);
  orva::bench::ScrollingWindowDrawer drawer(server.displayName(), kWidth, kHeight,
                                            kRedrawsPerFrame * kFps);
  if (!drawer.ready()) {
    std::fprintf(stderr, "cannot draw on %s\n", server.displayName().c_str());
    return 1;
  }
  const auto ffmpeg = orva::bench::FfmpegGrabRun::find();
  std::printf(
      "%dx%d Xvfb %s, a %dx%d window of scrolling text roaming it, redrawn at %d Hz; "
      "%d fps asked; %d runs of %llds after %llds of warm-up\n",
      kWidth, kHeight, server.displayName().c_str(),
      orva::bench::ScrollingWindowDrawer::kWindowWidth,
      orva::bench::ScrollingWindowDrawer::kWindowHeight, kRedrawsPerFrame * kFps, kFps,
      options->runs, static_cast<long long>(options->measured.count()),
      static_cast<long long>(options->warmUp.count()));
  std::printf(
      "host: quality high (1920x1080, 25 Mbit/s at most); software encoders (no hardware "
      "here); HEVC with H.264 refused to the encoder so software HEVC is taken; %d processors "
      "to run on\n",
      processorsToRunOn());
  if (!ffmpeg) std::printf("ffmpeg not found, comparison skipped\n");
  std::fflush(stdout);

  WholeHostRun wholeHost(server.displayName(), server.pid());
  Runs runs;
  for (int run = 1; run <= options->runs; ++run) {
    std::printf("\nrun %d (load average %s)\n", run, loadAverage().c_str());
    for (const auto& [name, codec] :
         {std::pair{"H.264", VideoCodec::h264}, std::pair{"HEVC", VideoCodec::hevc}}) {
      if (!options->measures("stream")) break;
      auto figures = measureStream(server.displayName(), server.pid(), codec, options->warmUp,
                                   options->measured);
      printStream(name, figures);
      std::fflush(stdout);
      if (figures.failure.empty()) runs.streams[name].push_back(std::move(figures));
    }
    if (ffmpeg && options->measures("ffmpeg")) {
      for (const auto& variant : ffmpegVariants()) {
        auto result = orva::bench::FfmpegGrabRun::run(*ffmpeg, server.displayName(), server.pid(),
                                                      kWidth, kHeight, kFps, variant.arguments,
                                                      options->warmUp, options->measured);
        printFfmpeg(variant.name, result);
        std::fflush(stdout);
        if (result.failure.empty()) runs.ffmpeg[variant.name].push_back(std::move(result));
      }
    }
    // Without a hardware encoder a phone that asks for HEVC is streamed software H.264 as well,
    // so one codec tells it.
    if (options->measures("host")) {
      auto login = wholeHost.login(VideoCodec::h264);
      printLogin("H.264", login);
      std::fflush(stdout);
      if (login.failure.empty()) {
        runs.logins["H.264"].push_back(login);
        // The refinements of the last picture go out within half a second.
        auto still =
            wholeHost.stillScreen(drawer, std::chrono::milliseconds(1500), options->measured);
        printStill(still);
        std::fflush(stdout);
        if (still.failure.empty()) runs.stills.push_back(std::move(still));
      }
      wholeHost.leave();
    }
  }
  std::printf("\nload average after: %s; the screen was redrawn %lld times\n",
              loadAverage().c_str(), static_cast<long long>(drawer.redraws()));
  printSummary(runs);
  return 0;
}
