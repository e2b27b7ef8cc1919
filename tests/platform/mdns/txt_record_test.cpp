/*
 * Checks both directions of the conversion between a TxtRecord map and Avahi's linked string list.
 * The tests never compare raw list order: wireOrder turns a list built by toAvahi into wire order,
 * and received builds one from wire order for fromAvahi to read. Lists are plain C allocations, so
 * the test that obtains one also frees it.
 */
#include "platform/mdns/txt_record.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace orva::mdns {
namespace {

using testing::ElementsAre;

// The entries of a list in wire order. Avahi keeps lists last-on-the-wire first.
std::vector<std::string> wireOrder(AvahiStringList* list) {
  std::vector<std::string> entries;
  for (AvahiStringList* entry = list; entry != nullptr; entry = entry->next) {
    // Inserting at the front undoes the reversed storage: the nodes v, id, empty come out as
    // empty, id, v. The stored size is passed because an entry may contain zero bytes.
    entries.insert(entries.begin(),
                   std::string(reinterpret_cast<const char*>(entry->text), entry->size));
  }
  return entries;
}

// A received record: entries given in wire order, stored as Avahi's resolver stores them.
AvahiStringList* received(const std::vector<std::string>& wire) {
  AvahiStringList* list = nullptr;
  for (const auto& entry : wire) {
    // Each call puts the new entry at the head, so "id=first", "id=second" becomes a list whose
    // head is "id=second". An empty wire leaves the list null, and that is what the "no entries"
    // case hands to fromAvahi.
    list = avahi_string_list_add_arbitrary(
        list, reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size());
  }
  return list;
}

TEST(TxtRecord, SendsOneKeyValueEntryPerKeyInKeyOrderAndSkipsKeysItCannotExpress) {
  AvahiStringList* list = TxtRecord::toAvahi({{"v", "10"},
                                              {"id", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
                                              {"empty", ""},
                                              {"", "no key"},
                                              {"a=b", "key with equals"}});
  EXPECT_THAT(wireOrder(list),
              ElementsAre("empty=", "id=3F2504E0-4F89-11D3-9A0C-0305E82C3301", "v=10"));
  avahi_string_list_free(list);
}

TEST(TxtRecord, ValuesKeepEveryByte) {
  // The explicit length of 5 keeps what follows the zero byte; built from the literal alone, the
  // string would end after "a".
  const std::string binary("a\0=b\xff", 5);
  AvahiStringList* list = TxtRecord::toAvahi({{"k", binary}});
  EXPECT_EQ(TxtRecord::fromAvahi(list), (TxtRecord::Map{{"k", binary}}));
  avahi_string_list_free(list);
}

struct ReadCase {
  const char* what;
  std::vector<std::string> wire;
  TxtRecord::Map expected;
};

class TxtRecordRead : public testing::TestWithParam<ReadCase> {};

TEST_P(TxtRecordRead, GivesTheEntriesAsDnsSdDefinesThem) {
  AvahiStringList* list = received(GetParam().wire);
  EXPECT_EQ(TxtRecord::fromAvahi(list), GetParam().expected);
  avahi_string_list_free(list);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TxtRecordRead,
    testing::Values(
        ReadCase{"plain pairs", {"id=abc", "v=10"}, {{"id", "abc"}, {"v", "10"}}},
        ReadCase{"value holding '='", {"k=a=b"}, {{"k", "a=b"}}},
        ReadCase{"key without value", {"flag"}, {{"flag", ""}}},
        ReadCase{"empty value", {"k="}, {{"k", ""}}},
        ReadCase{"empty key is meaningless", {"=x", "id=1"}, {{"id", "1"}}},
        ReadCase{"first of a repeated key counts", {"id=first", "id=second"}, {{"id", "first"}}},
        ReadCase{"no entries", {}, {}}),
    [](const auto& info) {
      std::string name = info.param.what;
      // GoogleTest accepts only letters, digits and underscores here, so "empty value" becomes
      // "empty_value". Names must stay distinct after the replacement.
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace orva::mdns
