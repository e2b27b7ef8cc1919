#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orva::test {

// An opaque 8-bit RGB PNG of pixels the test holds, for a look by eye and for programs that read
// pictures (zbarimg). Written with zlib alone, so the environment needs no image library.
namespace PngFile {

// `pixels` holds width × height values 0xRRGGBB, row after row from the top. Whether the whole
// file was written.
bool write(const std::filesystem::path& file, int width, int height,
           const std::vector<std::uint32_t>& pixels);

}  // namespace PngFile
}  // namespace orva::test
