#include "core/connection_end.h"

#include <cerrno>

namespace orva::ConnectionEnd {

namespace {

constexpr int kBadRecordMacAlert = 20;
constexpr int kDecryptErrorAlert = 51;

}  // namespace

std::string code(const std::optional<net::NetError>& error) {
  if (!error) return "clean";
  switch (error->kind) {
    case net::NetError::Kind::system: return "posix " + std::to_string(error->code);
    case net::NetError::Kind::timedOut: return "posix " + std::to_string(ETIMEDOUT);
    case net::NetError::Kind::tls: {
      const bool hasAlert = error->tls && error->tls->alert;
      return "tls " + std::to_string(hasAlert ? *error->tls->alert : error->code);
    }
    case net::NetError::Kind::dnsService: return "dns " + std::to_string(error->code);
  }
  return "other";
}

bool provesWrongKey(const std::optional<net::NetError>& error) {
  if (!error || error->kind != net::NetError::Kind::tls || !error->tls) return false;
  const auto& tls = *error->tls;
  return tls.alertSent && tls.alert &&
         (*tls.alert == kBadRecordMacAlert || *tls.alert == kDecryptErrorAlert);
}

}  // namespace orva::ConnectionEnd
