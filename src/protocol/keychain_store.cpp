#include "protocol/keychain_store.h"

namespace orva::KeychainStore {

ReadResult read(std::string_view service, std::string_view account) {
  return SecretStore::read(service, account);
}

std::int32_t store(ByteView data, std::string_view service, std::string_view account) {
  return SecretStore::set(data, service, account);
}

bool set(ByteView data, std::string_view service, std::string_view account) {
  return store(data, service, account) == KeychainStatus::kSuccess;
}

}  // namespace orva::KeychainStore
