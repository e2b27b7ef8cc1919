#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace orva::test {

// Talks to the Secret Service on the session bus directly, over D-Bus, to prepare and inspect
// the keyring around the code under test. Items are matched as the store writes them: "service",
// "account" and the schema name. Throws std::runtime_error when the service refuses.
namespace KeyringControl {

// Items of that service and account, locked or not.
std::size_t countItems(const std::string& service, const std::string& account);

// The data of each unlocked item, in no particular order.
std::vector<Bytes> secretsOf(const std::string& service, const std::string& account);

// A new item in the default collection, beside any that exist already.
void addItem(const std::string& service, const std::string& account, ByteView data);

// Deletes every unlocked item of that service and account.
void removeItems(const std::string& service, const std::string& account);

void lockDefaultCollection();
void unlockDefaultCollection();

}  // namespace KeyringControl
}  // namespace orva::test
