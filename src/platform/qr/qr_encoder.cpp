#include "platform/qr/qr_encoder.h"

#include <qrencode.h>

#include <cerrno>
#include <memory>
#include <string>

namespace orva {
namespace {

struct QRcodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

QREncoder::Result QREncoder::encode(std::string_view text) {
  if (text.empty()) return {std::nullopt, Failure::empty};
  if (text.find('\0') != std::string_view::npos) return {std::nullopt, Failure::embeddedNul};
  const std::string terminated(text);
  // Version 0: the smallest that holds the text. Case-sensitive, and 8-bit mode with no kanji
  // hint, so every byte of a link is kept as it is.
  errno = 0;
  const std::unique_ptr<QRcode, QRcodeFree> code(
      QRcode_encodeString(terminated.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
  if (!code) return {std::nullopt, errno == ERANGE ? Failure::tooLong : Failure::encoder};

  QRModules modules;
  modules.width = code->width;
  const std::size_t count = std::size_t(code->width) * code->width;
  modules.dark.resize(count);
  // The lowest bit of each byte is the module's colour; the others say what the module is for.
  for (std::size_t i = 0; i < count; ++i) modules.dark[i] = (code->data[i] & 1) != 0;
  return {std::move(modules), std::nullopt};
}

}  // namespace orva
