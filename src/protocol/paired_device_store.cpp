#include "protocol/paired_device_store.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <utility>

#include "platform/base64.h"
#include "platform/dispatch/reference_date.h"
#include "platform/log/logger.h"
#include "protocol/keychain_store.h"
#include "protocol/qba_security.h"

namespace orva::PairedDeviceStore {
namespace {

using Json = nlohmann::json;

const Logger kLog(LogCategory::app);

// Dates count nanoseconds since 1970 in 64 bits. A stored number further than this from 2001
// (1747 to 2254) is damage, and would not fit.
constexpr double kLatestSecondsFromReferenceDate = 8.0e9;

Failed undecodable() { return Failed{KeychainStatus::kDecode}; }

// The reasons never quote the data: it holds the device keys.
Failed rejected(std::size_t record, std::string_view what) {
  kLog.error("paired phone list not loaded: record {} {}", record, what);
  return undecodable();
}

const Json* fieldOf(const Json& record, const char* key) {
  const auto found = record.find(key);
  return found == record.end() ? nullptr : &*found;
}

std::optional<std::string> textOf(const Json& record, const char* key) {
  const Json* value = fieldOf(record, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<Date> dateOf(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double seconds = value.get<double>();
  if (!std::isfinite(seconds) || std::abs(seconds) > kLatestSecondsFromReferenceDate) {
    return std::nullopt;
  }
  return dateFromSecondsSinceReferenceDate(seconds);
}

std::variant<PairedDevice, Failed> decodeRecord(const Json& record, std::size_t index) {
  if (!record.is_object()) return rejected(index, "is not an object");
  PairedDevice device;
  for (const auto& [key, text] : {std::pair{"id", &device.id}, std::pair{"name", &device.name},
                                  std::pair{"installID", &device.installID}}) {
    auto value = textOf(record, key);
    if (!value) return rejected(index, fmt::format("has no text \"{}\"", key));
    *text = std::move(*value);
  }

  const auto encodedKey = textOf(record, "key");
  auto key = encodedKey ? Base64::decode(*encodedKey) : std::nullopt;
  if (!key) return rejected(index, "has no base64 \"key\"");
  // Such a key cannot open a channel; loading the rest and dropping it would let the next save
  // erase the pairing without anyone noticing.
  if (key->size() != QBASecurity::kKeySize) {
    kLog.error("paired phone record with a key of {} bytes: list not loaded", key->size());
    return undecodable();
  }
  device.key = std::move(*key);

  const Json* pairedAt = fieldOf(record, "pairedAt");
  const auto pairedAtDate = pairedAt ? dateOf(*pairedAt) : std::nullopt;
  if (!pairedAtDate) return rejected(index, "has no date \"pairedAt\"");
  device.pairedAt = *pairedAtDate;

  // Left out, or null, when the phone has not been seen since pairing.
  if (const Json* lastSeen = fieldOf(record, "lastSeen"); lastSeen && !lastSeen->is_null()) {
    device.lastSeen = dateOf(*lastSeen);
    if (!device.lastSeen) return rejected(index, "has a \"lastSeen\" that is not a date");
  }
  return device;
}

}  // namespace

LoadResult load() {
  auto stored = KeychainStore::read(KeychainStore::kService, kAccount);
  if (const auto* failed = std::get_if<KeychainStore::Failed>(&stored)) {
    return Failed{failed->status};
  }
  if (const auto* found = std::get_if<KeychainStore::Found>(&stored)) return decode(found->data);
  return Loaded{};
}

std::string encode(const std::vector<PairedDevice>& devices) {
  // Ordered, so the text lists a record's keys in the order a person reads them.
  auto list = nlohmann::ordered_json::array();
  for (const auto& device : devices) {
    nlohmann::ordered_json record;
    record["id"] = device.id;
    record["name"] = device.name;
    record["installID"] = device.installID;
    record["key"] = Base64::encode(device.key);
    record["pairedAt"] = secondsSinceReferenceDate(device.pairedAt);
    if (device.lastSeen) record["lastSeen"] = secondsSinceReferenceDate(*device.lastSeen);
    list.push_back(std::move(record));
  }
  // A name from a phone may hold invalid UTF-8; the strict handler would throw on it.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

LoadResult decode(ByteView data) {
  Json list;
  try {
    list = Json::parse(orva::textOf(data));
  } catch (const Json::parse_error& error) {
    // Its message quotes the text around the fault, which may be part of a key.
    kLog.error("paired phone list not loaded: not JSON (byte {})", error.byte);
    return undecodable();
  } catch (const Json::exception&) {
    // A number too large for a double.
    kLog.error("paired phone list not loaded: a number out of range");
    return undecodable();
  }
  if (!list.is_array()) {
    kLog.error("paired phone list not loaded: not a JSON array");
    return undecodable();
  }
  Loaded loaded;
  loaded.devices.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto decoded = decodeRecord(list[i], i);
    if (auto* failed = std::get_if<Failed>(&decoded)) return *failed;
    loaded.devices.push_back(std::move(std::get<PairedDevice>(decoded)));
  }
  return loaded;
}

bool save(const std::vector<PairedDevice>& devices) {
  for (const auto& device : devices) {
    if (device.key.size() != QBASecurity::kKeySize) {
      kLog.fault("paired phone list not saved: a key of {} bytes would make it unloadable",
                 device.key.size());
      return false;
    }
  }
  const std::string stored = encode(devices);
  return KeychainStore::set(viewOf(stored), KeychainStore::kService, kAccount);
}

}  // namespace orva::PairedDeviceStore
