#include "core/session_registry.h"

#include <algorithm>
#include <utility>

namespace orva {

void SessionRegistry::add(const Uuid& id, Record record) {
  records_.insert_or_assign(id, std::move(record));
}

const SessionRegistry::Record* SessionRegistry::find(const Uuid& id) const {
  const auto found = records_.find(id);
  return found == records_.end() ? nullptr : &found->second;
}

SessionRegistry::Record* SessionRegistry::mutableRecord(const Uuid& id) {
  return const_cast<Record*>(std::as_const(*this).find(id));
}

std::optional<SessionRegistry::Record> SessionRegistry::take(const Uuid& id) {
  auto node = records_.extract(id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

bool SessionRegistry::endHandshake(const Uuid& id) {
  Record* record = mutableRecord(id);
  if (!record || !record->handshaking) return false;
  record->handshaking.reset();
  record->limitKey.clear();
  return true;
}

HostSessionRef SessionRegistry::handshaking(const Uuid& id) const {
  const Record* record = find(id);
  return record ? record->handshaking : nullptr;
}

std::vector<HostSessionRef> SessionRegistry::handshakingSessions() const {
  std::vector<HostSessionRef> sessions;
  for (const auto& [id, record] : records_) {
    if (record.handshaking) sessions.push_back(record.handshaking);
  }
  return sessions;
}

std::size_t SessionRegistry::handshakesUnder(const std::string& limitKey) const {
  return static_cast<std::size_t>(
      std::count_if(records_.begin(), records_.end(), [&](const auto& entry) {
        return entry.second.handshaking && entry.second.limitKey == limitKey;
      }));
}

bool SessionRegistry::anyHandshaking() const {
  return std::any_of(records_.begin(), records_.end(),
                     [](const auto& entry) { return entry.second.handshaking != nullptr; });
}

void SessionRegistry::noteLogin(const Uuid& id, Login login) {
  if (Record* record = mutableRecord(id)) record->login = std::move(login);
}

void SessionRegistry::notePairedDevice(const Uuid& id, std::string deviceID) {
  Record* record = mutableRecord(id);
  if (!record) return;
  if (!record->login) record->login = Login{};
  record->login->deviceID = std::move(deviceID);
}

std::optional<std::string> SessionRegistry::deviceOf(const Uuid& id) const {
  const Record* record = find(id);
  return record && record->login ? record->login->deviceID : std::nullopt;
}

bool SessionRegistry::isDeviceKeyLogin(const Uuid& id) const {
  const Record* record = find(id);
  return record && record->login && record->login->deviceID && !record->login->byTicket;
}

bool SessionRegistry::isPasswordLogin(const Uuid& id) const {
  const Record* record = find(id);
  return record && record->login && !record->login->deviceID && !record->login->byTicket;
}

bool SessionRegistry::isOutside(const Uuid& id) const {
  const Record* record = find(id);
  return record && record->outsideSince.has_value();
}

}  // namespace orva
