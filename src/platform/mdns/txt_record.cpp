#include "platform/mdns/txt_record.h"

#include <cstdint>
#include <string_view>

namespace orva::mdns {

AvahiStringList* TxtRecord::toAvahi(const Map& txt) {
  AvahiStringList* list = nullptr;
  // avahi_string_list_add_* puts each entry in front, and Avahi sends the list reversed, so
  // adding in key order gives key order on the wire.
  for (const auto& [key, value] : txt) {
    if (key.empty() || key.find('=') != std::string::npos) continue;
    list = avahi_string_list_add_pair_arbitrary(
        list, key.c_str(), reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
  }
  return list;
}

TxtRecord::Map TxtRecord::fromAvahi(const AvahiStringList* list) {
  Map txt;
  // A received list holds the entries last-on-the-wire first, so letting later list entries
  // overwrite earlier ones keeps the first one sent.
  for (const AvahiStringList* entry = list; entry != nullptr; entry = entry->next) {
    std::string_view text(reinterpret_cast<const char*>(entry->text), entry->size);
    auto equals = text.find('=');
    std::string_view key = text.substr(0, equals);
    if (key.empty()) continue;
    std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : text.substr(equals + 1);
    txt[std::string(key)] = std::string(value);
  }
  return txt;
}

}  // namespace orva::mdns
