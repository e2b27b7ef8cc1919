#include "nat/stun_service.h"

#include "platform/settings/settings.h"

namespace orva {

StunService StunService::fromSettings(const Settings& settings, net::HostResolverRef resolver) {
  auto host = settings.string(kHostKey).value_or(kDefaultHost);
  if (host.empty()) host = kDefaultHost;
  return {std::move(host), std::move(resolver)};
}

}  // namespace orva
