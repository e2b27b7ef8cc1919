// The stored form of the paired-phone list: what is written, and what is read back or refused.
#include "protocol/paired_device_store.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <numeric>
#include <string>

#include "platform/base64.h"
#include "platform/dispatch/reference_date.h"
#include "platform/secrets/keychain_status.h"
#include "support/log_capture.h"

namespace orva {
namespace {

using PairedDeviceStore::decode;
using PairedDeviceStore::encode;
using PairedDeviceStore::Failed;
using PairedDeviceStore::Loaded;
using PairedDeviceStore::LoadResult;
using testing::HasSubstr;
using testing::Not;

const LoadResult kUndecodable = Failed{KeychainStatus::kDecode};

Bytes keyCountingFrom(std::uint8_t first, std::size_t size = 32) {
  Bytes key(size);
  std::iota(key.begin(), key.end(), first);
  return key;
}

Date secondsSince2001(double seconds) { return dateFromSecondsSinceReferenceDate(seconds); }

PairedDevice seenPhone() {
  return {"00112233445566778899aabbccddeeff",
          "Ada's phone",
          "install-1",
          keyCountingFrom(0),
          secondsSince2001(700'000'000.5),
          secondsSince2001(700'086'400.25)};
}

PairedDevice neverSeenPhone() {
  return {"ffeeddccbbaa99887766554433221100", "Grace",     "", keyCountingFrom(100),
          secondsSince2001(-86'400),          std::nullopt};
}

LoadResult decodeText(std::string_view text) { return decode(viewOf(text)); }

// A record as this program writes it, to be altered by a test.
nlohmann::json validRecord() { return nlohmann::json::parse(encode({seenPhone()}))[0]; }

TEST(PairedDeviceStoreCodec, ListsRoundTripFieldByField) {
  PairedDevice unusualTexts = neverSeenPhone();
  unusualTexts.name = "A/B \"quoted\" \\ line\nbreak \xF0\x9F\x93\xB1 \xEC\x95\x84";
  unusualTexts.installID = "/";
  const struct {
    const char* name;
    std::vector<PairedDevice> devices;
  } cases[] = {
      {"empty list", {}},
      {"seen since pairing", {seenPhone()}},
      {"not seen since pairing", {neverSeenPhone()}},
      {"two, in list order", {neverSeenPhone(), seenPhone()}},
      {"texts that JSON escapes", {unusualTexts}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeText(encode(c.devices)), LoadResult(Loaded{c.devices}));
  }
}

TEST(PairedDeviceStoreCodec, WritesCompactRecordsWithLastSeenOnlyWhenKnown) {
  EXPECT_EQ(encode({seenPhone(), neverSeenPhone()}),
            R"([{"id":"00112233445566778899aabbccddeeff","name":"Ada's phone",)"
            R"("installID":"install-1","key":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",)"
            R"("pairedAt":700000000.5,"lastSeen":700086400.25},)"
            R"({"id":"ffeeddccbbaa99887766554433221100","name":"Grace","installID":"",)"
            R"("key":"ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+f4CBgoM=","pairedAt":-86400.0}])");
  EXPECT_EQ(encode({}), "[]");
}

TEST(PairedDeviceStoreCodec, DatesAreSecondsSince2001) {
  const struct {
    const char* name;
    Date date;
    double seconds;
  } cases[] = {
      {"the reference date", referenceDate(), 0.0},
      {"2001-09-09 01:46:40 UTC", Date{std::chrono::seconds(1'000'000'000)}, 21'692'800.0},
      {"1970-01-01 00:00:00 UTC", Date{}, -978'307'200.0},
      {"half a second after 2025-01-01", Date{std::chrono::milliseconds(1'735'689'600'500)},
       757'382'400.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PairedDevice device = seenPhone();
    device.pairedAt = c.date;
    device.lastSeen = c.date;
    const auto record = nlohmann::json::parse(encode({device}))[0];
    EXPECT_EQ(record["pairedAt"].get<double>(), c.seconds);
    EXPECT_EQ(record["lastSeen"].get<double>(), c.seconds);

    auto written = validRecord();
    written["pairedAt"] = c.seconds;
    const auto decoded = decodeText(nlohmann::json::array({written}).dump());
    ASSERT_TRUE(std::holds_alternative<Loaded>(decoded));
    EXPECT_EQ(std::get<Loaded>(decoded).devices.at(0).pairedAt, c.date);
  }
}

// What another JSON writer may produce is read as well: keys in any order, "\/" for "/",
// whole-number dates, white space, keys this program does not know, and a null "lastSeen".
TEST(PairedDeviceStoreCodec, ReadsOtherWritersAndIgnoresUnknownKeys) {
  const Bytes slashes(32, 0xFF);  // all "/" in base64
  std::string escapedKey = Base64::encode(slashes);
  for (std::size_t at = 0; (at = escapedKey.find('/', at)) != std::string::npos; at += 2) {
    escapedKey.replace(at, 1, "\\/");
  }
  const std::string text = R"([ {
      "pairedAt" : 700000000, "lastSeen": null, "extra": {"nested": [1, 2, "x"]},
      "key" : ")" + escapedKey +
                           R"(", "name": "A\/B", "installID": "", "id": "d1" } ])";

  const PairedDevice expected{"d1",        "A/B", "", slashes, secondsSince2001(700'000'000),
                              std::nullopt};
  EXPECT_EQ(decodeText(text), LoadResult(Loaded{{expected}}));
}

// Any fault fails the whole list, so a save after the load can never drop a pairing unnoticed.
TEST(PairedDeviceStoreCodec, RefusesTheWholeListOnAnyFault) {
  const auto with = [](const char* key, nlohmann::json value) {
    auto record = validRecord();
    record[key] = std::move(value);
    return nlohmann::json::array({record}).dump();
  };
  const auto without = [](const char* key) {
    auto record = validRecord();
    record.erase(key);
    return nlohmann::json::array({record}).dump();
  };
  const auto keyOfSize = [&](std::size_t size) {
    return with("key", Base64::encode(keyCountingFrom(0, size)));
  };
  const std::string good = nlohmann::json::array({validRecord()}).dump();

  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty data", ""},
      {"white space only", "  \n"},
      {"not JSON", "paired phones"},
      {"null", "null"},
      {"an object, not an array", validRecord().dump()},
      {"a number in the array", "[1]"},
      {"text after the array", good + " []"},
      {"a truncated array", good.substr(0, good.size() - 1)},
      {"no \"id\"", without("id")},
      {"no \"name\"", without("name")},
      {"no \"installID\"", without("installID")},
      {"no \"key\"", without("key")},
      {"no \"pairedAt\"", without("pairedAt")},
      {"a number as \"id\"", with("id", 7)},
      {"null as \"name\"", with("name", nullptr)},
      {"null as \"installID\"", with("installID", nullptr)},
      {"a number as \"key\"", with("key", 32)},
      {"a text as \"pairedAt\"", with("pairedAt", "700000000")},
      {"true as \"pairedAt\"", with("pairedAt", true)},
      {"a text as \"lastSeen\"", with("lastSeen", "yesterday")},
      {"an object as \"lastSeen\"", with("lastSeen", nlohmann::json::object())},
      {"\"pairedAt\" beyond the date range", with("pairedAt", 1e300)},
      {"\"lastSeen\" beyond the date range", with("lastSeen", -1e12)},
      {"\"pairedAt\" too large for a double", R"([{"pairedAt":1e400}])"},
      {"a key that is not base64", with("key", "not base64!")},
      {"a key without its padding", with("key", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8")},
      {"a key of URL-safe base64", with("key", "-_-_AwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")},
      {"an empty key", keyOfSize(0)},
      {"a key of 31 bytes", keyOfSize(31)},
      {"a key of 33 bytes", keyOfSize(33)},
      {"invalid UTF-8 in a name",
       "[{\"id\":\"x\",\"name\":\"caf\xC3\",\"installID\":\"\","
       "\"key\":\"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\","
       "\"pairedAt\":1}]"},
      {"a good record, then a bad one",
       nlohmann::json::array({validRecord(), nlohmann::json::parse(without("installID"))[0]})
           .dump()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeText(c.text), kUndecodable);
  }
}

TEST(PairedDeviceStoreCodec, NamesTheLengthOfAWrongSizedKeyButNeverTheKey) {
  const test::LogCapture log;
  const std::string key = Base64::encode(keyCountingFrom(0, 31));
  auto record = validRecord();
  record["key"] = key;
  ASSERT_EQ(decodeText(nlohmann::json::array({record}).dump()), kUndecodable);

  EXPECT_TRUE(log.contains(LogCategory::app, LogLevel::error,
                           "paired phone record with a key of 31 bytes: list not loaded"));
  for (const auto& message : log.messages(LogCategory::app)) {
    EXPECT_THAT(message, Not(HasSubstr(key.substr(0, 12))));
  }
}

TEST(PairedDeviceStoreCodec, ParseFaultsAreLoggedWithoutTheText) {
  const test::LogCapture log;
  const std::string key = Base64::encode(keyCountingFrom(0));
  // The parser's own message would quote the text around the fault: the key.
  ASSERT_EQ(decodeText(R"([{"key":")" + key + R"(" "id"}])"), kUndecodable);
  ASSERT_FALSE(log.messages(LogCategory::app).empty());
  for (const auto& message : log.messages(LogCategory::app)) {
    EXPECT_THAT(message, Not(HasSubstr(key.substr(0, 12))));
  }
}

// A name that arrived with invalid UTF-8 must not make the whole list unsavable.
TEST(PairedDeviceStoreCodec, WritesInvalidUtf8AsReplacementCharacters) {
  PairedDevice device = seenPhone();
  device.name = "caf\xC3 \xFF";
  std::string text;
  ASSERT_NO_THROW(text = encode({device}));
  device.name = "caf\xEF\xBF\xBD \xEF\xBF\xBD";
  EXPECT_EQ(decodeText(text), LoadResult(Loaded{{device}}));
}

}  // namespace
}  // namespace orva
