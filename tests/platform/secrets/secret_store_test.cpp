// The Secret Service layer against a real gnome-keyring on a private session bus.
#include "platform/secrets/secret_store.h"

#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "environment/keyring_control.h"
#include "environment/private_session_bus.h"
#include "environment/process_control.h"
#include "platform/secrets/keychain_status.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using test::KeyringControl::countItems;
using test::KeyringControl::secretsOf;
using testing::ElementsAre;

// GoogleTest takes ownership of the environment. The pointer exists only so that the registration
// runs during static initialisation, before the tests start; nothing reads it, hence maybe_unused.
[[maybe_unused]] testing::Environment* const kKeyring =
    testing::AddGlobalTestEnvironment(new test::PrivateKeyringEnvironment());

// Shared by the tests here, so what keeps their items apart is the account.
const std::string kService = "orva.test.secret-store";

Bytes bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Each test has its own account, and leaves the keyring unlocked and without its items.
class SecretStoreTest : public testing::Test {
 protected:
  // Runs after a failed assertion too. Unlocking comes first because a test may have stopped while
  // the collection was still locked, which would carry over into the removals and the next test.
  void TearDown() override {
    test::KeyringControl::unlockDefaultCollection();
    test::KeyringControl::removeItems(kService, account);
    test::KeyringControl::removeItems(kService, otherAccount);
  }

  // The running test's name is already known when the fixture is constructed. This member must
  // stay above `otherAccount`, which is built from it.
  const std::string account = testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string otherAccount = account + "-other";
};

TEST_F(SecretStoreTest, ReadsBackExactlyTheBytesSet) {
  Bytes everyByte;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would never
  // end.
  for (int value = 0; value < 256; ++value) everyByte.push_back(static_cast<std::uint8_t>(value));
  const Bytes large(64 * 1024, 0xA5);
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"text", bytesOf("ABCD-EFGH")},
      {"every byte value, NUL and invalid UTF-8 included", everyByte},
      {"64 KiB", large},
  };
  // The cases share one account, so from the second on each set replaces the value before it, and
  // the count of 1 shows that nothing piles up.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SecretStore::set(c.data, kService, account), KeychainStatus::kSuccess);
    EXPECT_EQ(SecretStore::read(kService, account),
              SecretStore::ReadResult(SecretStore::Found{c.data}));
    EXPECT_EQ(countItems(kService, account), 1u);
  }
}

TEST_F(SecretStoreTest, ItemsAreKeptApartByAccount) {
  // An item that does not exist is reported as Missing, which is distinct from Failed.
  EXPECT_EQ(SecretStore::read(kService, account), SecretStore::ReadResult(SecretStore::Missing{}));
  ASSERT_EQ(SecretStore::set(bytesOf("mine"), kService, account), KeychainStatus::kSuccess);
  EXPECT_EQ(SecretStore::read(kService, otherAccount),
            SecretStore::ReadResult(SecretStore::Missing{}));
  EXPECT_EQ(SecretStore::read("orva.test.another-service", account),
            SecretStore::ReadResult(SecretStore::Missing{}));
}

TEST_F(SecretStoreTest, SetReplacesTheItemInPlace) {
  ASSERT_EQ(SecretStore::set(bytesOf("first"), kService, account), KeychainStatus::kSuccess);
  ASSERT_EQ(SecretStore::set(bytesOf("second"), kService, account), KeychainStatus::kSuccess);
  // Looks through KeyringControl and not through the store's own read, so a leftover "first" that
  // read() happened to pass over would still show.
  EXPECT_THAT(secretsOf(kService, account), ElementsAre(bytesOf("second")));
  EXPECT_EQ(countItems(kService, account), 1u);
}

// Copies made by another program (or a crash between two writes) would make reads ambiguous.
TEST_F(SecretStoreTest, SetLeavesExactlyOneItemWhenCopiesExist) {
  test::KeyringControl::addItem(kService, account, bytesOf("copy one"));
  test::KeyringControl::addItem(kService, account, bytesOf("copy two"));
  // Confirms the starting point: had the keyring merged the two copies, the test would pass
  // without having tried anything.
  ASSERT_EQ(countItems(kService, account), 2u);

  ASSERT_EQ(SecretStore::set(bytesOf("new"), kService, account), KeychainStatus::kSuccess);

  EXPECT_THAT(secretsOf(kService, account), ElementsAre(bytesOf("new")));
  EXPECT_EQ(SecretStore::read(kService, account),
            SecretStore::ReadResult(SecretStore::Found{bytesOf("new")}));
}

// Locked means "interaction not allowed", at once: never a prompt, never a second item.
TEST_F(SecretStoreTest, LockedCollectionIsReportedWithoutPromptAndLeftAsItWas) {
  ASSERT_EQ(SecretStore::set(bytesOf("old"), kService, account), KeychainStatus::kSuccess);
  test::KeyringControl::lockDefaultCollection();

  // One clock spans all three calls, so a call that sat waiting for somebody to answer a prompt
  // would break the 3 s limit below.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(SecretStore::read(kService, account),
            SecretStore::ReadResult(SecretStore::Failed{KeychainStatus::kInteractionNotAllowed}));
  EXPECT_EQ(SecretStore::set(bytesOf("new"), kService, account),
            KeychainStatus::kInteractionNotAllowed);
  // This account has no item yet, so this covers creating one, while the call before it covers
  // replacing one.
  EXPECT_EQ(SecretStore::set(bytesOf("new"), kService, otherAccount),
            KeychainStatus::kInteractionNotAllowed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

  test::KeyringControl::unlockDefaultCollection();
  // Checked after unlocking: the refused sets must have neither changed the old item nor added one
  // for the other account.
  EXPECT_THAT(secretsOf(kService, account), ElementsAre(bytesOf("old")));
  EXPECT_EQ(countItems(kService, otherAccount), 0u);
  // The store works again once the collection is unlocked.
  EXPECT_EQ(SecretStore::read(kService, account),
            SecretStore::ReadResult(SecretStore::Found{bytesOf("old")}));
}

// The password is read on the main thread while the server writes the phone list on its queue;
// both share one proxy and one session with the service.
TEST_F(SecretStoreTest, CallsFromSeveralThreadsAtOnceKeepTheirItemsApart) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  std::vector<std::string> accounts;
  for (int t = 0; t < kThreads; ++t) accounts.push_back(account + "-" + std::to_string(t));
  // One slot per thread, written only by that thread and read after all have been joined, so no
  // lock is needed.
  std::vector<int> mismatches(kThreads, 0);
  {
    // A std::jthread joins when destroyed, so the closing brace of this block waits for all the
    // threads before the results are read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // `t` is captured by value because the loop variable moves on while the threads run.
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          // The text names both the account and the round, so a value from another thread or from
          // an earlier round counts as a mismatch.
          const Bytes data = bytesOf(accounts[t] + " round " + std::to_string(round));
          const bool stored =
              SecretStore::set(data, kService, accounts[t]) == KeychainStatus::kSuccess;
          const bool readBack = SecretStore::read(kService, accounts[t]) ==
                                SecretStore::ReadResult(SecretStore::Found{data});
          if (!stored || !readBack) ++mismatches[t];
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(mismatches[t], 0) << accounts[t];
    EXPECT_EQ(countItems(kService, accounts[t]), 1u);
    // TearDown removes only the fixture's two accounts, so these have to be removed here.
    test::KeyringControl::removeItems(kService, accounts[t]);
  }
}

// A bus that takes the connection and never answers: without a limit of its own the call would
// wait for D-Bus's 25 s per message, or forever during the handshake.
TEST(SecretStoreTimeLimitTest, GivesUpOnASilentBus) {
  const test::TempDir dir;
  const auto socketPath = (dir / "silent").string();
  // The socket listens but nothing calls accept: the kernel completes the connection into the
  // backlog, so the client connects and then waits for an answer that does not come.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // copy() adds no terminator. The address starts zeroed and at most its size less one is filled,
  // so the path stays NUL-terminated.
  socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 8), 0);

  // The check runs in a child process because the bus address comes from the environment; this
  // process keeps its own bus. The listener stays open until the child is done.
  const auto run = test::runTestInChild("SecretStoreChild.GivesUpOnASilentBus",
                                        {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socketPath}});
  ::close(listener);
  EXPECT_TRUE(run.passed()) << run.output;
}

// The body of the test above. In an ordinary run it skips itself, since without the silent socket
// the calls would reach the working keyring.
TEST(SecretStoreChild, GivesUpOnASilentBus) {
  if (!test::isTestChild()) GTEST_SKIP() << "runs in a child of SecretStoreTimeLimitTest";
  constexpr std::chrono::milliseconds kLimit{300};
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(SecretStore::read(kService, "silent", kLimit),
            SecretStore::ReadResult(SecretStore::Failed{KeychainStatus::kNotAvailable}));
  EXPECT_EQ(SecretStore::set(bytesOf("x"), kService, "silent", kLimit),
            KeychainStatus::kNotAvailable);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // The limit applies to each call separately: two calls of 300 ms take at least 600 ms, so the
  // second also waits its time out instead of failing at once because the first did.
  EXPECT_GE(elapsed, 2 * kLimit);
  EXPECT_LT(elapsed, std::chrono::seconds(3));
}

}  // namespace
}  // namespace orva
