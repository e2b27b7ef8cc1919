/*
 * Turns length-prefixed video payloads into a start-code stream, decodes it with libavcodec and
 * keeps the luma of every picture that comes out. decode() splits the payload, puts the parameter
 * sets in front and passes the result to send(), which then drains the decoder through receive().
 * flush() comes last: it ends the stream and collects what is left. Errors are passed on as
 * libavcodec's negative codes, with 0 for success.
 */
#include "test_video_decoder.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace orva::test {
namespace {

constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

void appendUnit(Bytes& stream, ByteView unit) {
  stream.insert(stream.end(), std::begin(kStartCode), std::end(kStartCode));
  stream.insert(stream.end(), unit.begin(), unit.end());
}

}  // namespace

// The units are views into `payload`, which must outlive them. An empty payload gives an empty
// list, not an error. The bytes 00 00 00 02 65 88 give one unit, 65 88.
std::optional<std::vector<ByteView>> splitLengthPrefixed(ByteView payload) {
  std::vector<ByteView> units;
  std::size_t offset = 0;
  while (offset < payload.size()) {
    if (payload.size() - offset < 4) return std::nullopt;
    const std::size_t length = std::size_t{payload[offset]} << 24 |
                               std::size_t{payload[offset + 1]} << 16 |
                               std::size_t{payload[offset + 2]} << 8 | payload[offset + 3];
    offset += 4;
    // Compared with what remains rather than added to `offset`, so a huge length cannot overflow
    // the check.
    if (length == 0 || length > payload.size() - offset) return std::nullopt;
    units.push_back(payload.subspan(offset, length));
    offset += length;
  }
  return units;
}

// The library wants the address of the pointer so it can null it; here that is only the local
// copy.
void TestVideoDecoder::ContextFree::operator()(AVCodecContext* context) const {
  avcodec_free_context(&context);
}

TestVideoDecoder::TestVideoDecoder(VideoCodec codec) {
  const AVCodec* decoder =
      avcodec_find_decoder(codec == VideoCodec::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  context_.reset(avcodec_alloc_context3(decoder));
  // With several threads the decoder may work on frames in parallel and hold pictures back, which
  // would spoil tests that count them after each packet.
  context_->thread_count = 1;
  // A phone shows each picture as it arrives; so must this decoder.
  context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  avcodec_open2(context_.get(), decoder, nullptr);
}

TestVideoDecoder::~TestVideoDecoder() = default;

int TestVideoDecoder::decode(const std::vector<Bytes>& parameterSets, ByteView payload) {
  const auto units = splitLengthPrefixed(payload);
  if (!units) return AVERROR_INVALIDDATA;
  Bytes stream;
  // Parameter sets go first because the slices behind them cannot be decoded without them. The
  // list may be empty when the decoder already has them.
  for (const Bytes& set : parameterSets) appendUnit(stream, set);
  for (const ByteView unit : *units) appendUnit(stream, unit);
  return send(stream);
}

int TestVideoDecoder::flush() {
  // A null packet tells the decoder that the stream is over, so that receive() can read to the
  // end. No further packets are accepted after that.
  if (const int status = avcodec_send_packet(context_.get(), nullptr); status < 0) return status;
  return receive();
}

int TestVideoDecoder::send(const Bytes& annexB) {
  AVPacket* packet = av_packet_alloc();
  // Allocates the zeroed padding behind the data that libavcodec's readers may run into; a plain
  // buffer would lack it.
  av_new_packet(packet, static_cast<int>(annexB.size()));
  std::memcpy(packet->data, annexB.data(), annexB.size());
  const int status = avcodec_send_packet(context_.get(), packet);
  av_packet_free(&packet);
  if (status < 0) return status;
  return receive();
}

int TestVideoDecoder::receive() {
  AVFrame* frame = av_frame_alloc();
  int status = 0;
  // One packet may yield no picture or several, so this reads until the decoder has no more to
  // give.
  while ((status = avcodec_receive_frame(context_.get(), frame)) >= 0) {
    // Rows are packed without padding, so the stride equals the width; the decoder's own linesize
    // can be larger.
    Picture picture{frame->width, frame->height, frame->width, {}};
    picture.luma.resize(static_cast<std::size_t>(frame->width) * frame->height);
    for (int y = 0; y < frame->height; ++y) {
      std::memcpy(picture.luma.data() + static_cast<std::size_t>(y) * frame->width,
                  frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                  static_cast<std::size_t>(frame->width));
    }
    pictures_.push_back(std::move(picture));
    av_frame_unref(frame);
  }
  av_frame_free(&frame);
  // Wanting more input and having reached the end are the two normal ways out of the loop;
  // anything else is a real error.
  return status == AVERROR(EAGAIN) || status == AVERROR_EOF ? 0 : status;
}

}  // namespace orva::test
