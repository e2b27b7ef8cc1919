#include "platform/crypto/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/crypto/sha256.h"
#include "platform/hex_text.h"

namespace orva {

std::optional<std::string> sha256OfFile(const std::filesystem::path& file, std::error_code& error) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error.assign(errno, std::generic_category());
    return std::nullopt;
  }
  Sha256 hasher;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  std::optional<std::string> digest;
  for (;;) {
    const auto count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      error.assign(errno, std::generic_category());
      break;
    }
    if (count == 0) {
      digest = HexText::of(hasher.finish());
      break;
    }
    hasher.update(ByteView(buffer.data(), static_cast<std::size_t>(count)));
  }
  ::close(fd);  // a failure to close a file that was only read changes nothing
  return digest;
}

}  // namespace orva
