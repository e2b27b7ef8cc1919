// The download page as the panel's button opens it: the setting is written without a scheme, as
// a phone's notice reads it out, and a browser needs one.
#include "values/download_page.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

TEST(DownloadPage, ABrowserGetsHttpsUnlessTheSettingNamesItsOwnScheme) {
  const struct {
    const char* setting;
    const char* opened;
  } cases[] = {
      {DownloadPage::kDefault, "https://orva.example/vask"},
      {"downloads.example.org/vask", "https://downloads.example.org/vask"},
      {"http://intranet.example/vask", "http://intranet.example/vask"},
      {"https://orva.example/vask", "https://orva.example/vask"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(DownloadPage::browserURL(row.setting), row.opened) << row.setting;
  }
}

}  // namespace
}  // namespace orva
