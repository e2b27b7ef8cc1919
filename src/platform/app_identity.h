#pragma once

#include <string_view>

namespace orva {

// Names the program's settings folder, its keychain items and its state files.
inline constexpr std::string_view kBundleIdentifier = "com.ondrelo.quillbeamapp.host";

// The subsystem every log line of this program is filed under.
inline constexpr std::string_view kLogSubsystem = "com.ondrelo.quillbeamapp";

}  // namespace orva
