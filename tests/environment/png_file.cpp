/*
 * Builds a whole PNG in memory and writes it to disk in one go. write() checks the dimensions,
 * lays the pixels out as rows, compresses these into one zlib stream and puts that between the
 * header and end chunks. An empty vector from compressed() means failure and stops write() before
 * it touches the file.
 */
#include "environment/png_file.h"

#include <zlib.h>

#include <array>
#include <fstream>
#include <string_view>

namespace orva::test::PngFile {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kTrueColour = 2;
constexpr std::uint8_t kNoFilter = 0;

// PNG stores its integers with the highest byte first: a width of 640, 0x280, becomes 00 00 02 80.
void appendBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// Length, type, data and the CRC of type and data.
void appendChunk(std::vector<std::uint8_t>& file, std::string_view type,
                 const std::vector<std::uint8_t>& data) {
  appendBigEndian(file, static_cast<std::uint32_t>(data.size()));
  // The CRC leaves out the length, so the place where the type starts is kept. It is an index
  // because the inserts may move the vector's storage.
  const std::size_t typeAt = file.size();
  file.insert(file.end(), type.begin(), type.end());
  file.insert(file.end(), data.begin(), data.end());
  const auto crc =
      crc32(crc32(0, nullptr, 0), file.data() + typeAt, static_cast<uInt>(file.size() - typeAt));
  appendBigEndian(file, static_cast<std::uint32_t>(crc));
}

std::vector<std::uint8_t> header(int width, int height) {
  std::vector<std::uint8_t> data;
  appendBigEndian(data, static_cast<std::uint32_t>(width));
  appendBigEndian(data, static_cast<std::uint32_t>(height));
  // Bit depth, colour type, then the only compression, filter method and no interlace.
  data.insert(data.end(), {kBitDepth, kTrueColour, 0, 0, 0});
  return data;
}

// Each row is its filter byte and then the red, green and blue bytes of its pixels.
std::vector<std::uint8_t> scanlines(int width, int height,
                                    const std::vector<std::uint32_t>& pixels) {
  std::vector<std::uint8_t> rows;
  // One filter byte and three colour bytes a pixel: an image 2 wide and 3 high takes 3 * (1 + 3 *
  // 2) = 21 bytes.
  rows.reserve(static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));
  for (int y = 0; y < height; ++y) {
    rows.push_back(kNoFilter);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t rgb = pixels[static_cast<std::size_t>(y) * width + x];
      // The casts keep the low byte of each shift, so 0x1D1A17 gives 1D, 1A, 17 and anything above
      // the low 24 bits is dropped.
      rows.insert(rows.end(),
                  {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                   static_cast<std::uint8_t>(rgb)});
    }
  }
  return rows;
}

std::vector<std::uint8_t> compressed(const std::vector<std::uint8_t>& data) {
  // compressBound gives the worst case, so the output has room enough. compress2 then replaces
  // `size` with the length it used, and the vector is cut to that.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_SPEED) !=
      Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

}  // namespace

bool write(const std::filesystem::path& file, int width, int height,
           const std::vector<std::uint32_t>& pixels) {
  // The signs are checked first, as a negative number cast to size_t would turn into a huge one.
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return false;
  }
  const auto image = compressed(scanlines(width, height, pixels));
  if (image.empty()) return false;
  std::vector<std::uint8_t> bytes(kSignature.begin(), kSignature.end());
  appendChunk(bytes, "IHDR", header(width, height));
  appendChunk(bytes, "IDAT", image);
  appendChunk(bytes, "IEND", {});
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings a failed write to light while it can still be reported. A file that
  // couldn't be opened also ends up as false.
  return static_cast<bool>(out.flush());
}

}  // namespace orva::test::PngFile
