#pragma once

#include <avahi-common/strlst.h>

#include <map>
#include <string>

namespace orva::mdns {

// A DNS-SD TXT record as the key-value map our callers use, and as Avahi's string list.
class TxtRecord {
 public:
  using Map = std::map<std::string, std::string>;

  // One "key=value" string per entry, in key order on the wire. Entries with an empty key or a
  // key holding '=' cannot be expressed and are left out. Free with avahi_string_list_free.
  static AvahiStringList* toAvahi(const Map& txt);

  // The entries of a received record. A key without '=' is present with an empty value, an entry
  // with an empty key means nothing (RFC 6763, 6.4) and of repeated keys the first one counts.
  static Map fromAvahi(const AvahiStringList* list);
};

}  // namespace orva::mdns
