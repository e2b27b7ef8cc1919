#pragma once

#include <cstdint>
#include <string_view>

#include "platform/app_identity.h"
#include "platform/bytes.h"
#include "platform/secrets/keychain_status.h"
#include "platform/secrets/secret_store.h"

namespace orva {

// The keychain items of this program: byte records per service and account in the user's
// Secret Service. Stateless; every call goes to the service, synchronously, on any thread.
namespace KeychainStore {

// The service text of both items: the bundle identifier, written as a fixed text.
inline constexpr std::string_view kService = kBundleIdentifier;

using Found = SecretStore::Found;      // the item's bytes
using Missing = SecretStore::Missing;  // no such item
using Failed = SecretStore::Failed;    // a KeychainStatus value
using ReadResult = SecretStore::ReadResult;

ReadResult read(std::string_view service, std::string_view account);

// Replaces the item's data, or creates the item. The status: KeychainStatus::kSuccess when the
// item now holds the data.
std::int32_t store(ByteView data, std::string_view service, std::string_view account);

// Whether the item now holds the data.
bool set(ByteView data, std::string_view service, std::string_view account);

}  // namespace KeychainStore
}  // namespace orva
