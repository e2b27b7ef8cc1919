#include "platform/video/libav_codec_session.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "platform/log/logger.h"
#include "platform/video/nal_units.h"
#include "platform/video/vaapi_device.h"

namespace orva::video {
namespace {

constexpr Logger kLog(LogCategory::encoder);

// Key frames come on demand; left to itself the encoder goes at most 100,000 frames or an hour
// without one, which in practice is never.
constexpr int kMaxKeyFrameInterval = 100'000;
constexpr int kMaxKeyFrameSeconds = 3600;
// Presentation times are uptime microseconds, so the rate control sees the real spacing of a
// screen that sends pictures only when something changes.
constexpr AVRational kMicroseconds{1, 1'000'000};
// Latency first: "ultrafast" encodes a 1920×1080 picture in about 5.5 ms on this kind of machine
// against about 8 ms for "superfast" (which keeps CABAC and the deblocking filter), and that
// difference is what keeps capture to socket under 10 ms at 60 fps (bench/stream_latency_bench).
// The bit rate the flow controller allows pays for the lost compression.
constexpr const char* kSoftwarePreset = "ultrafast";
// libx264 cuts each picture into one slice per thread. Left to itself it takes a thread per
// processor, and past a couple each one costs more in hand-overs and in its share of the rate
// control's look at the picture than it saves in time: at 1920×1080 on eight processors, two
// threads encode a picture within a millisecond of eight, for a tenth to a fifth less processor
// time, while one alone takes about twice as long (bench/stream_latency_bench). So a picture gets
// a thread for about every million pixels, no more than there are processors.
constexpr double kPixelsPerSliceThread = 1'000'000;

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

const char* libraryEncoderName(const SessionSpec& spec) {
  if (spec.engine == Engine::hardware) {
    return spec.codec == Codec::hevc ? "hevc_vaapi" : "h264_vaapi";
  }
  return spec.codec == Codec::hevc ? "libx265" : "libx264";
}

// libavcodec writes to standard error unless told otherwise; its warnings and errors belong in
// this program's log, its chatter nowhere.
void forwardLibraryLog(void* object, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_WARNING) return;
  char line[512];
  int printPrefix = 1;
  av_log_format_line2(object, level, format, arguments, line, sizeof line, &printPrefix);
  std::string_view text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (text.empty()) return;
  kLog.write(level <= AV_LOG_ERROR ? LogLevel::error : LogLevel::info,
             "libavcodec: " + std::string(text));
}

void routeLibraryLog() {
  static std::once_flag routed;
  std::call_once(routed, [] { av_log_set_callback(forwardLibraryLog); });
}

int processorsToRunOn() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

int sliceThreads(const SessionSpec& spec) {
  const double pixels = static_cast<double>(spec.width) * static_cast<double>(spec.height);
  const int wanted = static_cast<int>(std::lround(pixels / kPixelsPerSliceThread));
  return std::clamp(wanted, 1, processorsToRunOn());
}

int keyFrameInterval(int fps) {
  return std::min(kMaxKeyFrameInterval, kMaxKeyFrameSeconds * std::max(fps, 1));
}

// The average, and at most one and a half times that in bits over any one second.
std::int64_t peakBitsPerSecond(std::int64_t bitsPerSecond) {
  return static_cast<std::int64_t>(static_cast<double>(bitsPerSecond) * 0.125 * 1.5) * 8;
}

void applyRate(AVCodecContext* context, std::int64_t bitsPerSecond) {
  const std::int64_t peak = peakBitsPerSecond(bitsPerSecond);
  context->bit_rate = bitsPerSecond;
  context->rc_max_rate = peak;
  context->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(peak, INT32_MAX));
}

// Each setting on its own: one the encoder refuses is noted and the encoder keeps its default.
void setOption(AVCodecContext* context, const char* name, const std::string& value) {
  const int status = av_opt_set(context->priv_data, name, value.c_str(), 0);
  if (status < 0) kLog.info("property {} not applied: {}", name, status);
}

void describeStream(AVCodecContext* context, const SessionSpec& spec) {
  context->width = spec.width;
  context->height = spec.height;
  context->time_base = kMicroseconds;
  context->framerate = AVRational{std::max(spec.fps, 1), 1};
  context->gop_size = keyFrameInterval(spec.fps);
  context->max_b_frames = 0;  // no reordering: each picture comes out before the next goes in
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  context->color_primaries = AVCOL_PRI_BT709;
  context->color_trc = AVCOL_TRC_BT709;
  context->colorspace = AVCOL_SPC_BT709;
  context->color_range = AVCOL_RANGE_MPEG;
  applyRate(context, spec.bitrate);
}

void configureSoftware(AVCodecContext* context, const SessionSpec& spec) {
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  setOption(context, "preset", kSoftwarePreset);
  // No look-ahead, no B-frames, sliced instead of frame threads: zero frames of delay.
  setOption(context, "tune", "zerolatency");
  // A requested key frame must be one a decoder can start from, not a mere intra picture.
  setOption(context, "forced-idr", "1");
  if (spec.codec == Codec::h264) {
    setOption(context, "profile", "high");
    context->thread_count = sliceThreads(spec);
    return;
  }
  // More than one frame thread delays the output by as many frames.
  context->thread_count = 1;
  setOption(context, "profile", "main");
  const std::int64_t peakKbps = peakBitsPerSecond(spec.bitrate) / 1000;
  setOption(context, "x265-params",
            "log-level=error:open-gop=0:info=0:aud=0:repeat-headers=0:keyint=" +
                std::to_string(keyFrameInterval(spec.fps)) + ":vbv-maxrate=" +
                std::to_string(peakKbps) + ":vbv-bufsize=" + std::to_string(peakKbps));
}

// The graphics card takes NV12 surfaces from a pool tied to the device.
std::int32_t configureHardware(AVCodecContext* context, const SessionSpec& spec,
                               AVBufferRef* device, AVBufferRef** frames) {
  context->pix_fmt = AV_PIX_FMT_VAAPI;
  context->profile = spec.codec == Codec::hevc ? FF_PROFILE_HEVC_MAIN : FF_PROFILE_H264_HIGH;
  // The encoder otherwise keeps a picture back to overlap the next one with it.
  setOption(context, "async_depth", "1");
  setOption(context, "low_power", spec.lowLatency ? "1" : "0");

  *frames = av_hwframe_ctx_alloc(device);
  if (!*frames) return AVERROR(ENOMEM);
  auto* pool = reinterpret_cast<AVHWFramesContext*>((*frames)->data);
  pool->format = AV_PIX_FMT_VAAPI;
  pool->sw_format = AV_PIX_FMT_NV12;
  pool->width = spec.width;
  pool->height = spec.height;
  pool->initial_pool_size = 4;
  if (const int status = av_hwframe_ctx_init(*frames); status < 0) return status;
  context->hw_frames_ctx = av_buffer_ref(*frames);
  return context->hw_frames_ctx ? 0 : AVERROR(ENOMEM);
}

// The parameter sets of the codec's global header, as bare NAL units in the header's order.
std::shared_ptr<const EncodedSample::ParameterSets> parameterSetsOf(const AVCodecContext& context,
                                                                    Codec codec) {
  if (!context.extradata || context.extradata_size <= 0) return nullptr;
  EncodedSample::ParameterSets sets;
  const ByteView header(context.extradata, static_cast<std::size_t>(context.extradata_size));
  for (const ByteView unit : splitAnnexB(header)) {
    // x265 adds an SEI with its settings; the phone wants the parameter sets alone.
    if (nalKind(codec, unit) == NalKind::parameterSet) sets.emplace_back(unit.begin(), unit.end());
  }
  if (sets.empty()) return nullptr;
  return std::make_shared<const EncodedSample::ParameterSets>(std::move(sets));
}

void releasePicture(void* opaque, std::uint8_t*) {
  delete static_cast<std::shared_ptr<const VideoPicture>*>(opaque);
}

}  // namespace

void LibavCodecSession::ContextFree::operator()(AVCodecContext* context) const {
  avcodec_free_context(&context);
}

void LibavCodecSession::BufferFree::operator()(AVBufferRef* buffer) const {
  av_buffer_unref(&buffer);
}

OpenResult openCodecSession(const SessionSpec& spec) { return LibavCodecSession::open(spec); }

OpenResult LibavCodecSession::open(const SessionSpec& spec) {
  routeLibraryLog();
  // 4:2:0 has one chroma sample per two pixels each way; the stream sizes are always even.
  if (spec.width <= 0 || spec.height <= 0 || spec.width % 2 != 0 || spec.height % 2 != 0) {
    return AVERROR(EINVAL);
  }
  const AVCodec* codec = avcodec_find_encoder_by_name(libraryEncoderName(spec));
  if (!codec) return AVERROR_ENCODER_NOT_FOUND;

  BufferPtr device;
  if (spec.engine == Engine::hardware) {
    AVBufferRef* opened = nullptr;
    if (const std::int32_t status = openVaapiDevice(&opened); status < 0) return status;
    device.reset(opened);
  }

  ContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return AVERROR(ENOMEM);
  describeStream(context.get(), spec);
  BufferPtr frames;
  if (spec.engine == Engine::hardware) {
    AVBufferRef* pool = nullptr;
    const std::int32_t status = configureHardware(context.get(), spec, device.get(), &pool);
    frames.reset(pool);
    if (status < 0) return status;
  } else {
    configureSoftware(context.get(), spec);
  }
  if (const int status = avcodec_open2(context.get(), codec, nullptr); status < 0) return status;
  return std::unique_ptr<CodecSession>(
      new LibavCodecSession(spec, std::move(context), std::move(frames)));
}

LibavCodecSession::LibavCodecSession(const SessionSpec& spec, ContextPtr context,
                                     BufferPtr hardwareFrames)
    : spec_(spec),
      context_(std::move(context)),
      hardwareFrames_(std::move(hardwareFrames)),
      format_(parameterSetsOf(*context_, spec.codec)) {}

LibavCodecSession::~LibavCodecSession() = default;

std::string_view LibavCodecSession::encoderName() const { return context_->codec->name; }

std::int32_t LibavCodecSession::encode(const std::shared_ptr<const VideoPicture>& picture,
                                       bool forceKeyframe, std::int64_t presentationMicros,
                                       std::vector<EncodedSample>& out) {
  if (drained_) return AVERROR_EOF;
  if (!picture || picture->width() != spec_.width || picture->height() != spec_.height) {
    return AVERROR(EINVAL);
  }
  std::int32_t status = 0;
  const FramePtr frame(frameFor(picture, status));
  if (!frame) return status;
  frame->pts = presentationMicros;
  frame->pict_type = forceKeyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  status = avcodec_send_frame(context_.get(), frame.get());
  if (status < 0) return status;
  return collectPackets(out);
}

void LibavCodecSession::drain(std::vector<EncodedSample>& out) {
  if (drained_) return;
  drained_ = true;
  if (avcodec_send_frame(context_.get(), nullptr) < 0) return;
  collectPackets(out);
}

bool LibavCodecSession::setBitrate(std::int64_t bitsPerSecond) {
  // libavcodec hands a changed rate on to libx264 before the next picture, without a key frame.
  // libx265 and VA-API read theirs only when opened: libavcodec passes no change on to them.
  // libx265's own x265_encoder_reconfig is no way round it: x265 3.5 takes the new average, peak
  // and buffer and reports them back, but its rate control goes on with the ones it was opened
  // with (the pictures come out bit for bit as if nothing had changed), and it refuses a cut that
  // would lower the stream's level.
  if (spec_.engine != Engine::software || spec_.codec != Codec::h264) return false;
  applyRate(context_.get(), bitsPerSecond);
  return true;
}

AVFrame* LibavCodecSession::frameFor(const std::shared_ptr<const VideoPicture>& picture,
                                     std::int32_t& status) {
  if (hardwareFrames_) return uploadedFrame(*picture, status);
  FramePtr frame(av_frame_alloc());
  if (!frame) {
    status = AVERROR(ENOMEM);
    return nullptr;
  }
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = picture->width();
  frame->height = picture->height();
  // The frame borrows the picture's memory and keeps the picture alive for as long as the
  // encoder holds the frame: no copy of the picture on this side of the encoder.
  auto* keeper = new std::shared_ptr<const VideoPicture>(picture);
  frame->buf[0] =
      av_buffer_create(const_cast<std::uint8_t*>(picture->storage()), picture->storageSize(),
                       releasePicture, keeper, AV_BUFFER_FLAG_READONLY);
  if (!frame->buf[0]) {
    delete keeper;
    status = AVERROR(ENOMEM);
    return nullptr;
  }
  for (int index = 0; index < VideoPicture::kPlanes; ++index) {
    frame->data[index] = const_cast<std::uint8_t*>(picture->plane(index));
    frame->linesize[index] = picture->stride(index);
  }
  return frame.release();
}

// The surface wants NV12: the luma rows as they are, the two chroma planes interleaved.
AVFrame* LibavCodecSession::uploadedFrame(const VideoPicture& picture, std::int32_t& status) {
  const FramePtr staging(av_frame_alloc());
  FramePtr surface(av_frame_alloc());
  if (!staging || !surface) {
    status = AVERROR(ENOMEM);
    return nullptr;
  }
  staging->format = AV_PIX_FMT_NV12;
  staging->width = picture.width();
  staging->height = picture.height();
  if ((status = av_frame_get_buffer(staging.get(), 0)) < 0) return nullptr;
  for (int row = 0; row < picture.height(); ++row) {
    std::memcpy(staging->data[0] + row * staging->linesize[0],
                picture.plane(0) + row * picture.stride(0),
                static_cast<std::size_t>(picture.width()));
  }
  for (int row = 0; row < picture.planeHeight(1); ++row) {
    std::uint8_t* out = staging->data[1] + row * staging->linesize[1];
    const std::uint8_t* u = picture.plane(1) + row * picture.stride(1);
    const std::uint8_t* v = picture.plane(2) + row * picture.stride(2);
    for (int column = 0; column < picture.planeWidth(1); ++column) {
      out[2 * column] = u[column];
      out[2 * column + 1] = v[column];
    }
  }
  if ((status = av_hwframe_get_buffer(hardwareFrames_.get(), surface.get(), 0)) < 0) return nullptr;
  if ((status = av_hwframe_transfer_data(surface.get(), staging.get(), 0)) < 0) return nullptr;
  return surface.release();
}

std::int32_t LibavCodecSession::collectPackets(std::vector<EncodedSample>& out) {
  while (true) {
    AVPacket* packet = av_packet_alloc();
    if (!packet) return AVERROR(ENOMEM);
    const int status = avcodec_receive_packet(context_.get(), packet);
    if (status < 0) {
      av_packet_free(&packet);
      return status == AVERROR(EAGAIN) || status == AVERROR_EOF ? 0 : status;
    }
    out.push_back(sampleOf(packet));
  }
}

EncodedSample LibavCodecSession::sampleOf(AVPacket* packet) {
  const std::shared_ptr<AVPacket> owned(packet, [](AVPacket* done) { av_packet_free(&done); });
  std::vector<ByteView> pictureUnits;
  EncodedSample::ParameterSets inBand;
  const ByteView stream(packet->data, static_cast<std::size_t>(packet->size));
  for (const ByteView unit : splitAnnexB(stream)) {
    switch (nalKind(spec_.codec, unit)) {
      case NalKind::parameterSet: inBand.emplace_back(unit.begin(), unit.end()); break;
      case NalKind::delimiter: break;
      case NalKind::other: pictureUnits.push_back(unit); break;
    }
  }
  // An encoder that repeats its parameter sets in the stream may have changed them: the ones it
  // sent last are the ones the following pictures decode with.
  if (!inBand.empty() && (!format_ || *format_ != inBand)) {
    format_ = std::make_shared<const EncodedSample::ParameterSets>(std::move(inBand));
  }
  const bool keyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  return EncodedSample(owned, std::move(pictureUnits), keyframe, format_, packet->pts);
}

}  // namespace orva::video
