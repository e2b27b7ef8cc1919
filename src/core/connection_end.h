#pragma once

#include <optional>
#include <string>

#include "platform/net/net_error.h"

namespace orva {

// How a phone connection ended, in the words the log and the punch doors use.
namespace ConnectionEnd {

// "clean" for an orderly end; otherwise "posix <errno>", "tls <alert or reason>", "dns <code>" or
// "other".
std::string code(const std::optional<net::NetError>& error);

// Whether the handshake failed because the phone used a key other than the one the host offers
// under that identity: the phone's Finished message could not be decrypted or verified, so the
// host answered with "bad record mac" or "decrypt error". An unknown identity is not a wrong key.
bool provesWrongKey(const std::optional<net::NetError>& error);

}  // namespace ConnectionEnd
}  // namespace orva
