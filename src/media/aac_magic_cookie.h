#pragma once

#include <cstdint>

#include "platform/bytes.h"

namespace orva {

// The AAC decoder configuration in the form the phone's audio converter takes as its magic
// cookie: an MPEG-4 ES_Descriptor (ISO/IEC 14496-1, tag 0x03) holding a DecoderConfigDescriptor
// (tag 0x04) for an MPEG-4 audio stream (object type 0x40) whose DecoderSpecificInfo (tag 0x05)
// is the encoder's AudioSpecificConfig, followed by the SLConfigDescriptor (tag 0x06) every
// ES_Descriptor carries. `bufferSize` is the largest packet in bytes; `bitrate` in bit/s.
Bytes aacMagicCookie(ByteView audioSpecificConfig, std::uint32_t bitrate, std::uint32_t bufferSize);

}  // namespace orva
