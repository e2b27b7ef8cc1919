#include "install/update_client_failure.h"

namespace orva {

std::string UpdateClientFailure::description() const {
  switch (kind) {
    case Kind::http: return "http " + std::to_string(code);
    case Kind::unpack: {
      auto text = "unpack failed (" + std::to_string(code) + ")";
      if (!detail.empty()) text += ": " + detail;
      return text;
    }
    case Kind::notTrusted: return "not trusted: " + detail;
    case Kind::revoked: return "revoked: " + detail;
    case Kind::badFeed: return "bad feed";
    case Kind::tooBig: return "too big";
    case Kind::checksum: return "checksum mismatch";
    case Kind::noApp: return "no app in the zip";
    case Kind::notTheRelease: return "the app is not the release the feed named";
    case Kind::transport:
    case Kind::file: return detail;
    case Kind::cancelled: return "cancelled";
  }
  return detail;
}

}  // namespace orva
