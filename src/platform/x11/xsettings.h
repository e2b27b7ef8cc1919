#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/bytes.h"

namespace orva::x11 {

// The desktop's settings as the XSETTINGS manager publishes them in the _XSETTINGS_SETTINGS
// property of its selection window.
namespace XSettings {

// The integer setting called `name` ("Net/DoubleClickTime"); nothing when the data lacks it,
// holds it with another type, or is malformed (another client wrote it, so nothing is trusted).
std::optional<std::int32_t> integer(ByteView data, std::string_view name);

}  // namespace XSettings
}  // namespace orva::x11
