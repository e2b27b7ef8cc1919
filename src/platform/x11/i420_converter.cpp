#include "platform/x11/i420_converter.h"

#include <libyuv/scale_argb.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace orva::x11 {
namespace {

// BT.709 with video range, in 15-bit fixed point: Y = 16 + 219/255 (Kr R + Kg G + Kb B) with
// Kr 0.2126 and Kb 0.0722; Cb and Cr = 128 + 224/255 of the scaled colour differences. Each
// row of weights adds up to what white and grey need exactly (grey has no colour). Every weight
// fits 16 bits, so the vector code multiplies pairs of 16-bit values into 32-bit sums. libyuv
// has this matrix only for the way back, from YUV to RGB.
constexpr std::int16_t kLumaRed = 5983;
constexpr std::int16_t kLumaGreen = 20127;
constexpr std::int16_t kLumaBlue = 2032;
constexpr std::int16_t kBlueDiffRed = -3298;
constexpr std::int16_t kBlueDiffGreen = -11094;
constexpr std::int16_t kBlueDiffBlue = 14392;
constexpr std::int16_t kRedDiffRed = 14392;
constexpr std::int16_t kRedDiffGreen = -13073;
constexpr std::int16_t kRedDiffBlue = -1319;
constexpr int kLumaShift = 15;
// Chroma weighs the sum of four pixels: two more bits.
constexpr int kChromaShift = kLumaShift + 2;

bool usable(const BgraImage& source) {
  return source.data && source.width > 0 && source.height > 0 &&
         std::int64_t{source.stride} >= std::int64_t{source.width} * 4;
}

bool usable(const I420Planes& target) {
  if (!target.y || !target.u || !target.v) return false;
  if (target.width < 2 || target.height < 2 || target.width % 2 != 0 || target.height % 2 != 0) {
    return false;
  }
  const auto layout = I420Layout::of(target.width, target.height);
  return target.yStride >= target.width && target.uStride >= layout.chromaWidth &&
         target.vStride >= layout.chromaWidth;
}

// A side that only lost its odd last pixel needs no scaling.
bool fitsByCropping(std::int32_t sourceSide, std::int32_t targetSide) {
  return targetSide == sourceSide || targetSide + 1 == sourceSide;
}

std::uint8_t lumaOf(std::int32_t red, std::int32_t green, std::int32_t blue) {
  const std::int32_t weighed = kLumaRed * red + kLumaGreen * green + kLumaBlue * blue;
  return static_cast<std::uint8_t>(16 + ((weighed + (1 << (kLumaShift - 1))) >> kLumaShift));
}

// From the sums of a 2×2 block's channels.
std::uint8_t chromaOf(std::int32_t red, std::int32_t green, std::int32_t blue,
                      std::int16_t redWeight, std::int16_t greenWeight, std::int16_t blueWeight) {
  const std::int32_t weighed = redWeight * red + greenWeight * green + blueWeight * blue;
  return static_cast<std::uint8_t>(128 + ((weighed + (1 << (kChromaShift - 1))) >> kChromaShift));
}

// Two rows of the source and where their picture goes: two luma rows and one row of each
// chroma plane.
struct RowPair {
  const std::uint8_t* top;
  const std::uint8_t* bottom;
  std::uint8_t* topLuma;
  std::uint8_t* bottomLuma;
  std::uint8_t* blueDiff;
  std::uint8_t* redDiff;
};

// Columns from `first` (even) on, one 2×2 block at a time: those the vector code leaves.
void rowPairFrom(std::int32_t first, const RowPair& rows, std::int32_t width) {
  for (std::int32_t x = first; x < width; x += 2) {
    const std::uint8_t* block[4] = {rows.top + 4 * x, rows.top + 4 * x + 4, rows.bottom + 4 * x,
                                    rows.bottom + 4 * x + 4};
    std::uint8_t* luma[4] = {rows.topLuma + x, rows.topLuma + x + 1, rows.bottomLuma + x,
                             rows.bottomLuma + x + 1};
    std::int32_t red = 0, green = 0, blue = 0;
    for (int i = 0; i < 4; ++i) {
      *luma[i] = lumaOf(block[i][2], block[i][1], block[i][0]);
      red += block[i][2];
      green += block[i][1];
      blue += block[i][0];
    }
    rows.blueDiff[x / 2] = chromaOf(red, green, blue, kBlueDiffRed, kBlueDiffGreen, kBlueDiffBlue);
    rows.redDiff[x / 2] = chromaOf(red, green, blue, kRedDiffRed, kRedDiffGreen, kRedDiffBlue);
  }
}

#if defined(__SSE2__)

// One channel of eight BGRX pixels (two vectors of four) as eight 16-bit values.
__m128i channel(__m128i first, __m128i second, int shift) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(first, shift), byte),
                         _mm_and_si128(_mm_srli_epi32(second, shift), byte));
}

// Two weights in every 32-bit lane, for multiplying interleaved pairs of 16-bit values.
__m128i weightPair(std::int16_t low, std::int16_t high) {
  const std::uint32_t lane = static_cast<std::uint16_t>(low) |
                             (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16);
  return _mm_set1_epi32(static_cast<std::int32_t>(lane));
}

// red × redWeight + green × greenWeight + blue × blueWeight + rounding, for the four lanes
// of each half: the low half first.
struct Weighed {
  __m128i low, high;
};
Weighed weigh(__m128i red, __m128i green, __m128i blue, std::int16_t redWeight,
              std::int16_t greenWeight, std::int16_t blueWeight, std::int32_t rounding) {
  const __m128i redGreen = weightPair(redWeight, greenWeight);
  const __m128i blueOnly = weightPair(blueWeight, 0);
  const __m128i round = _mm_set1_epi32(rounding);
  const auto half = [&](__m128i redsAndGreens, __m128i blues) {
    const __m128i sum =
        _mm_add_epi32(_mm_madd_epi16(redsAndGreens, redGreen), _mm_madd_epi16(blues, blueOnly));
    return _mm_add_epi32(sum, round);
  };
  return {half(_mm_unpacklo_epi16(red, green), _mm_unpacklo_epi16(blue, _mm_setzero_si128())),
          half(_mm_unpackhi_epi16(red, green), _mm_unpackhi_epi16(blue, _mm_setzero_si128()))};
}

__m128i lumaOfChannels(__m128i red, __m128i green, __m128i blue) {
  const Weighed weighed =
      weigh(red, green, blue, kLumaRed, kLumaGreen, kLumaBlue, 1 << (kLumaShift - 1));
  const __m128i values = _mm_add_epi16(_mm_packs_epi32(_mm_srai_epi32(weighed.low, kLumaShift),
                                                       _mm_srai_epi32(weighed.high, kLumaShift)),
                                       _mm_set1_epi16(16));
  return _mm_packus_epi16(values, values);
}

// Each 2×2 block's sum of one channel, from that channel of eight columns of two rows: adding
// neighbouring 16-bit lanes gives 32-bit lanes, which fit 16 bits again (at most 1020).
__m128i blockSums(__m128i top, __m128i bottom) {
  const __m128i lanes = _mm_madd_epi16(_mm_add_epi16(top, bottom), _mm_set1_epi16(1));
  return _mm_packs_epi32(lanes, lanes);
}

void storeChroma(__m128i weighed, std::uint8_t* out) {
  const __m128i values =
      _mm_add_epi16(_mm_packs_epi32(_mm_srai_epi32(weighed, kChromaShift), _mm_setzero_si128()),
                    _mm_set1_epi16(128));
  const std::int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(values, values));
  std::memcpy(out, &four, 4);
}

// Two rows at once, eight columns at a time, reading each pixel once; returns the first column
// it left.
std::int32_t rowPairVector(const RowPair& rows, std::int32_t width) {
  std::int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const auto load = [&](const std::uint8_t* row) {
      return std::pair{_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x + 16))};
    };
    const auto [top0, top1] = load(rows.top);
    const auto [bottom0, bottom1] = load(rows.bottom);
    const __m128i topRed = channel(top0, top1, 16), topGreen = channel(top0, top1, 8),
                  topBlue = channel(top0, top1, 0);
    const __m128i bottomRed = channel(bottom0, bottom1, 16),
                  bottomGreen = channel(bottom0, bottom1, 8),
                  bottomBlue = channel(bottom0, bottom1, 0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.topLuma + x),
                     lumaOfChannels(topRed, topGreen, topBlue));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows.bottomLuma + x),
                     lumaOfChannels(bottomRed, bottomGreen, bottomBlue));

    const __m128i red = blockSums(topRed, bottomRed), green = blockSums(topGreen, bottomGreen),
                  blue = blockSums(topBlue, bottomBlue);
    constexpr std::int32_t kRound = 1 << (kChromaShift - 1);
    storeChroma(weigh(red, green, blue, kBlueDiffRed, kBlueDiffGreen, kBlueDiffBlue, kRound).low,
                rows.blueDiff + x / 2);
    storeChroma(weigh(red, green, blue, kRedDiffRed, kRedDiffGreen, kRedDiffBlue, kRound).low,
                rows.redDiff + x / 2);
  }
  return x;
}

#else

std::int32_t rowPairVector(const RowPair&, std::int32_t) { return 0; }

#endif

// Rows [first, end) of the target's size of the source's top left corner; the target's sides and
// both rows are even.
void toI420(const BgraImage& source, const I420Planes& target, std::int32_t first,
            std::int32_t end) {
  for (std::int32_t y = first; y < end; y += 2) {
    const RowPair rows{source.data + static_cast<std::ptrdiff_t>(y) * source.stride,
                       source.data + static_cast<std::ptrdiff_t>(y + 1) * source.stride,
                       target.y + static_cast<std::ptrdiff_t>(y) * target.yStride,
                       target.y + static_cast<std::ptrdiff_t>(y + 1) * target.yStride,
                       target.u + static_cast<std::ptrdiff_t>(y / 2) * target.uStride,
                       target.v + static_cast<std::ptrdiff_t>(y / 2) * target.vStride};
    rowPairFrom(rowPairVector(rows, target.width), rows, target.width);
  }
}

}  // namespace

bool I420Converter::convert(const BgraImage& source, const I420Planes& target) {
  if (!usable(source) || !usable(target)) return false;
  if (takesAsIs(source, target.width, target.height)) {
    toI420(source, target, 0, target.height);
    return true;
  }
  const std::int32_t stride = target.width * 4;
  try {
    scaled_.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(target.height));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (libyuv::ARGBScale(source.data, source.stride, source.width, source.height, scaled_.data(),
                        stride, target.width, target.height, libyuv::kFilterBox) != 0) {
    return false;
  }
  toI420({scaled_.data(), target.width, target.height, stride}, target, 0, target.height);
  return true;
}

bool I420Converter::takesAsIs(const BgraImage& source, std::int32_t width, std::int32_t height) {
  return fitsByCropping(source.width, width) && fitsByCropping(source.height, height);
}

bool I420Converter::convertRows(const BgraImage& source, const I420Planes& target,
                                std::int32_t first, std::int32_t end) {
  if (!usable(source) || !usable(target) || !takesAsIs(source, target.width, target.height)) {
    return false;
  }
  if (first < 0 || end > target.height || first > end || first % 2 != 0 || end % 2 != 0) {
    return false;
  }
  toI420(source, target, first, end);
  return true;
}

}  // namespace orva::x11
