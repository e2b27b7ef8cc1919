#include "values/download_page.h"

namespace orva::DownloadPage {

std::string browserURL(std::string_view page) {
  if (page.find("://") != std::string_view::npos) return std::string(page);
  return "https://" + std::string(page);
}

}  // namespace orva::DownloadPage
