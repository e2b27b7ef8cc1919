#pragma once

#include <string>
#include <string_view>

namespace orva {

// Where a person gets the current computer app: the page the version-gap notice names and the
// panel's download button opens. A setting, so a build for another site needs no change.
namespace DownloadPage {

inline constexpr const char* kSettingKey = "downloadPage";
// Written without a scheme, as a phone's notice reads it out.
inline constexpr const char* kDefault = "orva.example/vask";

// The page as a browser opens it: "https://" unless the setting names its own scheme.
std::string browserURL(std::string_view page);

}  // namespace DownloadPage
}  // namespace orva
