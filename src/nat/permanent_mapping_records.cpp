#include "nat/permanent_mapping_records.h"

#include <algorithm>

namespace orva {
namespace {

std::optional<PermanentMappingRecords::Record> recordFrom(const nlohmann::json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto found = item.find(key);
    if (found == item.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  const auto port = item.find("port");
  if (port == item.end() || !port->is_number_unsigned()) return std::nullopt;
  const auto number = port->get<std::uint64_t>();
  const auto udn = text("udn");
  const auto controlURL = text("controlURL");
  const auto serviceType = text("serviceType");
  const auto target = text("target");
  if (!udn || !controlURL || !serviceType || !target || number == 0 || number > 65535) {
    return std::nullopt;
  }
  return PermanentMappingRecords::Record{*udn, *controlURL, *serviceType,
                                         static_cast<std::uint16_t>(number), *target};
}

}  // namespace

PermanentMappingRecords::PermanentMappingRecords(std::shared_ptr<Settings> settings)
    : settings_(std::move(settings)) {}

std::vector<PermanentMappingRecords::Record> PermanentMappingRecords::all() const {
  const auto stored = settings_->value(kKey);
  return stored ? read(*stored) : std::vector<Record>{};
}

bool PermanentMappingRecords::add(const Record& record) {
  auto records = all();
  const auto same = std::find_if(records.begin(), records.end(),
                                 [&](const Record& kept) { return kept.sameEntry(record); });
  if (same != records.end()) {
    // The router may have moved its control URL since: the newest one is what reaches it.
    if (*same == record) return false;
    *same = record;
    store(records);
    return false;
  }
  records.push_back(record);
  store(records);
  return true;
}

void PermanentMappingRecords::remove(const Record& record) {
  auto records = all();
  const auto dropped =
      std::erase_if(records, [&](const Record& kept) { return kept.sameEntry(record); });
  if (dropped > 0) store(records);
}

std::vector<PermanentMappingRecords::Record> PermanentMappingRecords::read(
    const nlohmann::json& stored) {
  std::vector<Record> records;
  if (!stored.is_array()) return records;
  for (const auto& item : stored) {
    if (auto record = recordFrom(item)) records.push_back(std::move(*record));
  }
  return records;
}

nlohmann::json PermanentMappingRecords::write(const std::vector<Record>& records) {
  auto list = nlohmann::json::array();
  for (const auto& record : records) {
    list.push_back({{"udn", record.udn},
                    {"controlURL", record.controlURL},
                    {"serviceType", record.serviceType},
                    {"port", record.port},
                    {"target", record.target}});
  }
  return list;
}

void PermanentMappingRecords::store(const std::vector<Record>& records) {
  if (records.empty()) {
    (void)settings_->remove(kKey);
  } else {
    (void)settings_->set(kKey, write(records));
  }
}

}  // namespace orva
