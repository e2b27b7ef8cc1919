#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/settings/settings.h"

namespace orva {

// The permanent mapping entries (lease "0") this computer has made on routers, kept in the
// settings until they are known to be gone. A permanent entry outlives a crash or a power cut: an
// inbound port to this computer for good. What a run could not delete, the next start deletes.
class PermanentMappingRecords {
 public:
  static constexpr const char* kKey = "remote.permanentMappings";

  struct Record {
    std::string udn;          // the router's identity
    std::string controlURL;   // where its WAN connection service takes SOAP requests
    std::string serviceType;  // that service's type, as the router named it
    std::uint16_t port = 0;   // the external (and internal) TCP port
    std::string target;       // the internal client the entry points at

    // One entry on one router: the router, the port and where it points.
    bool sameEntry(const Record& other) const {
      return udn == other.udn && port == other.port && target == other.target;
    }
    friend bool operator==(const Record&, const Record&) = default;
  };

  explicit PermanentMappingRecords(std::shared_ptr<Settings> settings);

  // The stored records; unreadable ones are skipped.
  std::vector<Record> all() const;
  // Records an entry before it is asked for; true when it was not recorded yet.
  bool add(const Record& record);
  // Forgets the entry; nothing when it was not recorded.
  void remove(const Record& record);

  static std::vector<Record> read(const nlohmann::json& stored);
  static nlohmann::json write(const std::vector<Record>& records);

 private:
  void store(const std::vector<Record>& records);

  std::shared_ptr<Settings> settings_;
};

}  // namespace orva
