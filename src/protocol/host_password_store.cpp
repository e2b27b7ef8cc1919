#include "protocol/host_password_store.h"

#include <utility>
#include <variant>

#include "platform/bytes.h"
#include "platform/log/logger.h"
#include "protocol/keychain_store.h"
#include "protocol/qba_security.h"
#include "protocol/unicode_text.h"

namespace orva::HostPasswordStore {
namespace {

const Logger kLog(LogCategory::app);

// A password nobody has seen yet, stored for the next launch. If it cannot be stored it is as
// temporary as one made for an unreadable keychain, and the caller must be told so: the next
// launch would otherwise offer a different password without warning.
LoadResult storedNewPassword() {
  std::string password = QBASecurity::generatePassword();
  const std::int32_t status =
      KeychainStore::store(viewOf(password), KeychainStore::kService, kAccount);
  if (status != KeychainStatus::kSuccess) {
    kLog.error("new password not saved to the keychain ({}): a temporary one for this run", status);
    return {std::move(password), status};
  }
  return {std::move(password), std::nullopt};
}

}  // namespace

LoadResult load() {
  const auto stored = KeychainStore::read(KeychainStore::kService, kAccount);
  if (const auto* failed = std::get_if<KeychainStore::Failed>(&stored)) {
    kLog.error(
        "password not readable from the keychain ({}): a temporary one for this run, nothing saved",
        failed->status);
    return {QBASecurity::generatePassword(), failed->status};
  }
  if (const auto* found = std::get_if<KeychainStore::Found>(&stored);
      found && !found->data.empty()) {
    return {UnicodeText::decodeLenient(found->data), std::nullopt};
  }
  return storedNewPassword();
}

bool save(std::string_view password) {
  return KeychainStore::set(viewOf(password), KeychainStore::kService, kAccount);
}

}  // namespace orva::HostPasswordStore
