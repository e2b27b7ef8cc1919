// The access password and the paired-phone list in a real gnome-keyring on a private session bus.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>

#include "environment/keyring_control.h"
#include "environment/private_session_bus.h"
#include "environment/process_control.h"
#include "platform/dispatch/reference_date.h"
#include "platform/secrets/keychain_status.h"
#include "protocol/host_password_store.h"
#include "protocol/keychain_store.h"
#include "protocol/paired_device_store.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using test::KeyringControl::countItems;
using test::KeyringControl::secretsOf;
using testing::ElementsAre;
using testing::MatchesRegex;
using testing::Ne;

// Registered while globals are initialised, before RUN_ALL_TESTS starts. googletest takes
// ownership of the environment, so nothing here may delete it.
[[maybe_unused]] testing::Environment* const kKeyring =
    testing::AddGlobalTestEnvironment(new test::PrivateKeyringEnvironment());

// Taken from the stores' own constants, so the tests look at the same items the stores write.
const std::string kService(KeychainStore::kService);
const std::string kPasswordAccount(HostPasswordStore::kAccount);
const std::string kListAccount(PairedDeviceStore::kAccount);

// A password of the generated form: two groups of four symbols, no 0, 1, I or O.
constexpr const char* kGeneratedPassword = "[2-9A-HJ-NP-Z]{4}-[2-9A-HJ-NP-Z]{4}";

// Copies byte for byte without a terminator or any decoding, so "AB\xFF" gives exactly three
// bytes.
Bytes bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The fixed fields also appear in the JSON of the decoding test below. Changing the install ID,
// the key bytes or the pairing date here means changing that text too.
PairedDevice phone(std::string id, std::optional<Date> lastSeen) {
  // Built before the return statement moves id away; the name would otherwise lose its ending.
  std::string name = "phone " + id;
  return {std::move(id),
          std::move(name),
          "install",
          Bytes(32, 0x5A),
          dateFromSecondsSinceReferenceDate(700'000'000),
          lastSeen};
}

// Both items start absent and the keyring unlocked, and are cleared again afterwards.
class KeychainRecordsTest : public testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }

  static void clear() {
    // Unlocking comes first, so the removals do not run against a locked collection when a test
    // stopped between locking and unlocking.
    test::KeyringControl::unlockDefaultCollection();
    test::KeyringControl::removeItems(kService, kPasswordAccount);
    test::KeyringControl::removeItems(kService, kListAccount);
  }
};

// ---------------------------------------------------------------------------------------------
// The access password

TEST_F(KeychainRecordsTest, MissingPasswordIsGeneratedStoredAndKept) {
  const auto first = HostPasswordStore::load();
  EXPECT_THAT(first.password, MatchesRegex(kGeneratedPassword));
  EXPECT_EQ(first.unreadable, std::nullopt);
  // ElementsAre with one entry checks the number of items as well: one item, holding exactly the
  // returned password.
  EXPECT_THAT(secretsOf(kService, kPasswordAccount), ElementsAre(bytesOf(first.password)));

  // The second load has to read the item. If it generated again, the two passwords would differ
  // and a phone user's known password would stop working.
  const auto second = HostPasswordStore::load();
  EXPECT_EQ(second.password, first.password);
  EXPECT_EQ(second.unreadable, std::nullopt);
}

TEST_F(KeychainRecordsTest, EmptyPasswordItemIsReplacedByAGeneratedOne) {
  // Written through KeychainStore directly to get an item that exists with zero bytes. The
  // password store treats it like a missing one, not as a read failure.
  ASSERT_TRUE(KeychainStore::set({}, kService, kPasswordAccount));

  const auto loaded = HostPasswordStore::load();

  EXPECT_THAT(loaded.password, MatchesRegex(kGeneratedPassword));
  EXPECT_EQ(loaded.unreadable, std::nullopt);
  // The generated password takes the place of the empty item and does not end up as a second item
  // beside it.
  EXPECT_THAT(secretsOf(kService, kPasswordAccount), ElementsAre(bytesOf(loaded.password)));
}

TEST_F(KeychainRecordsTest, SavedPasswordsLoadUnchangedAndInvalidUtf8ShowsAsReplacement) {
  const struct {
    const char* name;
    // The literals below are split after \xFF because a hex escape takes in every hex digit that
    // follows, and C and D are hex digits.
    std::string stored;
    // Each malformed part becomes one U+FFFD, which is EF BF BD in UTF-8. The lone FF gives one,
    // and the cut-off three-byte sequence E2 82 gives one, not two.
    std::string loaded;
  } cases[] = {
      {"as the user typed it, untrimmed", " my pass-word ", " my pass-word "},
      {"not UTF-8",
       "AB\xFF"
       "CD\xE2\x82",
       "AB\xEF\xBF\xBD"
       "CD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case saves over the first one's item, so the single-item check below also shows
    // that saving replaces.
    ASSERT_TRUE(HostPasswordStore::save(c.stored));
    const auto loaded = HostPasswordStore::load();
    EXPECT_EQ(loaded.password, c.loaded);
    EXPECT_EQ(loaded.unreadable, std::nullopt);
    // Kept as stored, not replaced by the decoded text.
    EXPECT_THAT(secretsOf(kService, kPasswordAccount), ElementsAre(bytesOf(c.stored)));
  }
}

TEST_F(KeychainRecordsTest, LockedKeychainGivesATemporaryPasswordAndKeepsTheStoredOne) {
  ASSERT_TRUE(HostPasswordStore::save("KEEP-ME22"));
  test::KeyringControl::lockDefaultCollection();
  const test::LogCapture log;

  const auto loaded = HostPasswordStore::load();

  EXPECT_THAT(loaded.password, MatchesRegex(kGeneratedPassword));
  // The status tells the caller that the password is temporary. The log line below shows the same
  // status as the number -25308.
  EXPECT_EQ(loaded.unreadable, KeychainStatus::kInteractionNotAllowed);
  EXPECT_TRUE(log.contains(LogCategory::app, LogLevel::error,
                           "password not readable from the keychain (-25308): a temporary one for "
                           "this run, nothing saved"));
  // The temporary password is a working one, so no app message may contain it.
  for (const auto& message : log.messages(LogCategory::app)) {
    EXPECT_THAT(message, testing::Not(testing::HasSubstr(loaded.password)));
  }
  // The stored secret can be compared only after unlocking. It must still be the saved one, not
  // the temporary password.
  test::KeyringControl::unlockDefaultCollection();
  EXPECT_THAT(secretsOf(kService, kPasswordAccount), ElementsAre(bytesOf("KEEP-ME22")));
}

// A new password that cannot be stored lasts only for this run, and the caller must know: the
// next launch would otherwise offer a different one without warning.
TEST_F(KeychainRecordsTest, NewPasswordThatCannotBeStoredIsReportedAsTemporary) {
  // No item exists here, unlike in the test above, so there is no stored password to protect; the
  // only thing at stake is what the caller is told.
  test::KeyringControl::lockDefaultCollection();

  const auto loaded = HostPasswordStore::load();

  EXPECT_THAT(loaded.password, MatchesRegex(kGeneratedPassword));
  EXPECT_EQ(loaded.unreadable, KeychainStatus::kInteractionNotAllowed);
  test::KeyringControl::unlockDefaultCollection();
  // Zero items shows that the temporary password was not written.
  EXPECT_EQ(countItems(kService, kPasswordAccount), 0u);
}

// ---------------------------------------------------------------------------------------------
// The paired-phone list

TEST_F(KeychainRecordsTest, ListLoadsEmptyUntilSavedThenAsSaved) {
  // A missing item is a successful load of no phones. It must differ from Failed, which stands for
  // a list that may exist but cannot be used.
  EXPECT_EQ(PairedDeviceStore::load(), PairedDeviceStore::LoadResult(PairedDeviceStore::Loaded{}));

  // One phone has no last-seen date and the other has one with half a second, so the round trip
  // covers both an absent optional and a fraction.
  const std::vector<PairedDevice> devices = {
      phone("aa", std::nullopt), phone("bb", dateFromSecondsSinceReferenceDate(700'000'600.5))};
  ASSERT_TRUE(PairedDeviceStore::save(devices));

  EXPECT_EQ(PairedDeviceStore::load(),
            PairedDeviceStore::LoadResult(PairedDeviceStore::Loaded{devices}));
  const auto stored = secretsOf(kService, kListAccount);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(std::string(stored[0].begin(), stored[0].end()), PairedDeviceStore::encode(devices));
}

TEST_F(KeychainRecordsTest, StoredListsAreDecodedOrRefusedWithoutBeingOverwritten) {
  // Must stay the stored form of the key phone() makes, since the case with an unknown member
  // compares the decoded list with phone("aa").
  const std::string key = R"("key":"WlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlo=")";
  const struct {
    const char* name;
    std::string stored;
    // Unknown members are ignored, but a missing member or a key of the wrong size fails the whole
    // list. Zero bytes fail too, unlike an empty password item, which is replaced.
    PairedDeviceStore::LoadResult loaded;
  } cases[] = {
      {"an empty array", "[]", PairedDeviceStore::Loaded{}},
      {"an unknown key",
       R"([{"id":"aa","name":"phone aa","installID":"install",)" + key +
           R"(,"pairedAt":700000000,"colour":"red"}])",
       PairedDeviceStore::Loaded{{phone("aa", std::nullopt)}}},
      {"no \"installID\"", R"([{"id":"aa","name":"phone aa",)" + key + R"(,"pairedAt":700000000}])",
       PairedDeviceStore::Failed{KeychainStatus::kDecode}},
      {"a key of 31 bytes",
       R"([{"id":"aa","name":"n","installID":"",)"
       R"("key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==","pairedAt":1}])",
       PairedDeviceStore::Failed{KeychainStatus::kDecode}},
      {"zero bytes", "", PairedDeviceStore::Failed{KeychainStatus::kDecode}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Goes around PairedDeviceStore::save, which writes only what encode() produces and so could
    // not store these texts.
    ASSERT_TRUE(KeychainStore::set(viewOf(c.stored), kService, kListAccount));
    EXPECT_EQ(PairedDeviceStore::load(), c.loaded);
    // Loading must not write back. The refused texts stay in place, and so does the unknown
    // "colour" member of the accepted one.
    EXPECT_THAT(secretsOf(kService, kListAccount), ElementsAre(bytesOf(c.stored)));
  }
}

TEST_F(KeychainRecordsTest, LockedListIsReportedAndLeftAsItWas) {
  const std::vector<PairedDevice> devices = {phone("aa", std::nullopt)};
  ASSERT_TRUE(PairedDeviceStore::save(devices));
  test::KeyringControl::lockDefaultCollection();

  EXPECT_EQ(PairedDeviceStore::load(), PairedDeviceStore::LoadResult(PairedDeviceStore::Failed{
                                           KeychainStatus::kInteractionNotAllowed}));
  // An empty list is the most telling one to save: if the write got through, the stored pairing
  // would be gone.
  EXPECT_FALSE(PairedDeviceStore::save({}));

  test::KeyringControl::unlockDefaultCollection();
  EXPECT_EQ(PairedDeviceStore::load(),
            PairedDeviceStore::LoadResult(PairedDeviceStore::Loaded{devices}));
}

// Such a list could not be loaded again: the next launch would lose every pairing.
TEST_F(KeychainRecordsTest, ListWithAKeyOfAnotherSizeIsNotSaved) {
  const std::vector<PairedDevice> devices = {phone("aa", std::nullopt)};
  ASSERT_TRUE(PairedDeviceStore::save(devices));
  auto broken = devices;
  broken.push_back(phone("bb", std::nullopt));
  // Leaves 31 of the 32 key bytes. The first phone is still valid, so this shows that one bad key
  // refuses the whole list instead of being dropped from it.
  broken.back().key.pop_back();

  EXPECT_FALSE(PairedDeviceStore::save(broken));
  EXPECT_EQ(PairedDeviceStore::load(),
            PairedDeviceStore::LoadResult(PairedDeviceStore::Loaded{devices}));
}

// ---------------------------------------------------------------------------------------------
// Without a Secret Service: no plaintext fallback, no file anywhere.

TEST(KeychainRecordsWithoutSecretServiceTest, StoresReportTheProblemAndWriteNothing) {
  const test::TempDir dir;
  // Has to outlive the loop, because the child process of the last case connects to this bus.
  const test::PrivateSessionBus busWithoutKeyring(test::PrivateSessionBus::Keyring::none);
  const struct {
    const char* name;
    std::optional<std::string> address;
  } cases[] = {
      {"no session bus address", std::nullopt},
      {"an address nobody listens on", "unix:path=" + (dir / "nobody").string()},
      {"a session bus without a Secret Service", busWithoutKeyring.address()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir home;
    // An existing but empty runtime directory, so a bus lookup that falls back to its "bus" socket
    // finds nothing.
    std::filesystem::create_directories(home / "runtime");
    // The child gets its own environment. With the XDG folders unset, their defaults lie under
    // HOME, so a file written there would show up in the check below.
    const auto run = test::runTestInChild(
        "KeychainRecordsChild.ReportTheMissingSecretService",
        {{"DBUS_SESSION_BUS_ADDRESS", c.address},
         {"DISPLAY", std::nullopt},
         {"HOME", home.path().string()},
         {"XDG_RUNTIME_DIR", (home / "runtime").string()},
         {"XDG_CONFIG_HOME", std::nullopt},
         {"XDG_DATA_HOME", std::nullopt},
         {"XDG_STATE_HOME", std::nullopt},
         {"XDG_CACHE_HOME", std::nullopt},
         // Would make libsecret's password functions fall back to a file in the home folder.
         {"SECRET_BACKEND", "file"},
         {"SECRET_FILE_TEST_PASSWORD", "file-password"}});
    EXPECT_TRUE(run.passed()) << run.output;
    // Removes the directory only if it is empty and throws otherwise, so a file left in it fails
    // the test as well.
    std::filesystem::remove(home / "runtime");
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
  }
}

// The parent test starts this one by its full name as a string, so renaming the suite or the test
// means changing that string too.
TEST(KeychainRecordsChild, ReportTheMissingSecretService) {
  // In an ordinary run the environment's keyring is present, and the expectations below would not
  // hold.
  if (!test::isTestChild())
    GTEST_SKIP() << "runs in a child of KeychainRecordsWithoutSecretServiceTest";
  const test::LogCapture log;

  const auto password = HostPasswordStore::load();
  EXPECT_THAT(password.password, MatchesRegex(kGeneratedPassword));
  EXPECT_EQ(password.unreadable, KeychainStatus::kNotAvailable);
  EXPECT_TRUE(log.contains(LogCategory::app, LogLevel::error,
                           "password not readable from the keychain (-25291): a temporary one for "
                           "this run, nothing saved"));
  EXPECT_FALSE(HostPasswordStore::save("ABCD-EFGH"));

  // Must be Failed and not an empty Loaded, so that the caller can tell an unreachable keychain
  // from a host without phones.
  EXPECT_EQ(
      PairedDeviceStore::load(),
      PairedDeviceStore::LoadResult(PairedDeviceStore::Failed{KeychainStatus::kNotAvailable}));
  EXPECT_FALSE(PairedDeviceStore::save({phone("aa", std::nullopt)}));
}

}  // namespace
}  // namespace orva
