#include "core/session_registry.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_connection.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using Login = SessionRegistry::Login;
using Record = SessionRegistry::Record;
using testing::UnorderedElementsAre;

// Sessions that are never started: the registry only holds them.
class SessionRegistryTest : public testing::Test {
 protected:
  HostSessionRef session() {
    HostSession::Environment environment;
    environment.clock = clock;
    auto made = HostSession::make(Uuid::random(), std::make_shared<test::FakeConnection>(nullptr),
                                  "host-id", "작업실 컴퓨터", nullptr, false, environment);
    sessions.push_back(made);
    return made;
  }

  // A session just admitted, handshaking under `limitKey`.
  Uuid admit(std::string limitKey, SessionEntry entry = SessionEntry::lan()) {
    auto admitted = session();
    const bool outside = entry.isOutside();
    registry.add(admitted->id(),
                 Record{.entry = std::move(entry),
                        .handshaking = admitted,
                        .limitKey = std::move(limitKey),
                        .outsideSince = outside ? std::optional(Date{}) : std::nullopt,
                        .onPunchedEnd = nullptr,
                        .login = std::nullopt});
    return admitted->id();
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  std::vector<HostSessionRef> sessions;
  SessionRegistry registry;
};

TEST_F(SessionRegistryTest, TakingARecordRemovesAllOfItOnce) {
  int ends = 0;
  const Uuid id = admit("10.0.0.7", SessionEntry::punched("aa"));
  Record record = *registry.find(id);
  record.onPunchedEnd = [&](PunchedEnd) { ++ends; };
  registry.add(id, std::move(record));
  registry.noteLogin(id, {.deviceID = "aa", .byTicket = false});

  auto taken = registry.take(id);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->entry, SessionEntry::punched("aa"));
  EXPECT_EQ(taken->handshaking, sessions.front());
  taken->onPunchedEnd(PunchedEnd{});
  EXPECT_EQ(ends, 1);

  EXPECT_FALSE(registry.take(id).has_value()) << "a record is taken once";
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_EQ(registry.find(id), nullptr);
  EXPECT_EQ(registry.handshakesUnder("10.0.0.7"), 0u);
  EXPECT_FALSE(registry.anyHandshaking());
  EXPECT_FALSE(registry.isOutside(id));
  EXPECT_EQ(registry.deviceOf(id), std::nullopt);
}

// A late word about a session that has already gone (a pairing stored after the phone left)
// must not bring a record back that nobody would take again.
TEST_F(SessionRegistryTest, NotesAboutAGoneSessionLeaveNothingBehind) {
  const Uuid id = admit("10.0.0.7");
  registry.take(id);
  registry.noteLogin(id, {.deviceID = std::nullopt, .byTicket = false});
  registry.notePairedDevice(id, "bb");
  EXPECT_FALSE(registry.endHandshake(id));
  EXPECT_EQ(registry.size(), 0u);
}

TEST_F(SessionRegistryTest, HandshakesAreCountedByTheirKeyUntilTheyEnd) {
  const Uuid first = admit("10.0.0.7");
  const Uuid second = admit("10.0.0.7");
  const Uuid other = admit("203.0.113.9", SessionEntry::wan());
  EXPECT_EQ(registry.handshakesUnder("10.0.0.7"), 2u);
  EXPECT_EQ(registry.handshakesUnder("203.0.113.9"), 1u);
  EXPECT_EQ(registry.handshaking(second), sessions[1]);

  EXPECT_TRUE(registry.endHandshake(first));
  EXPECT_FALSE(registry.endHandshake(first)) << "a handshake ends once";
  EXPECT_EQ(registry.handshakesUnder("10.0.0.7"), 1u);
  EXPECT_EQ(registry.handshaking(first), nullptr);
  EXPECT_THAT(registry.handshakingSessions(), UnorderedElementsAre(sessions[1], sessions[2]));
  ASSERT_NE(registry.find(first), nullptr) << "a logged-in session keeps its record";
  EXPECT_TRUE(registry.isOutside(other));
  EXPECT_FALSE(registry.isOutside(first));

  registry.endHandshake(second);
  registry.endHandshake(other);
  EXPECT_FALSE(registry.anyHandshaking());
  EXPECT_EQ(registry.size(), 3u);
}

struct LoginCase {
  const char* name;
  Login login;
  std::optional<std::string> pairedAs;  // a key issued after the login
  std::optional<std::string> device;
  bool deviceKeyLogin;
  bool passwordLogin;
};

class SessionRegistryLogins : public SessionRegistryTest,
                              public testing::WithParamInterface<LoginCase> {};

TEST_P(SessionRegistryLogins, TellHowThePhoneIsKnown) {
  const auto& c = GetParam();
  const Uuid id = admit("10.0.0.7");
  registry.endHandshake(id);
  registry.noteLogin(id, c.login);
  if (c.pairedAs) registry.notePairedDevice(id, *c.pairedAs);
  EXPECT_EQ(registry.deviceOf(id), c.device);
  EXPECT_EQ(registry.isDeviceKeyLogin(id), c.deviceKeyLogin);
  EXPECT_EQ(registry.isPasswordLogin(id), c.passwordLogin);
}

INSTANTIATE_TEST_SUITE_P(Table, SessionRegistryLogins,
                         testing::Values(LoginCase{"DeviceKey",
                                                   {.deviceID = "aa", .byTicket = false},
                                                   std::nullopt,
                                                   "aa",
                                                   true,
                                                   false},
                                         LoginCase{"Password",
                                                   {.deviceID = std::nullopt, .byTicket = false},
                                                   std::nullopt,
                                                   std::nullopt,
                                                   false,
                                                   true},
                                         LoginCase{"PasswordThenPaired",
                                                   {.deviceID = std::nullopt, .byTicket = false},
                                                   "bb",
                                                   "bb",
                                                   true,
                                                   false},
                                         LoginCase{"Ticket",
                                                   {.deviceID = std::nullopt, .byTicket = true},
                                                   std::nullopt,
                                                   std::nullopt,
                                                   false,
                                                   false},
                                         LoginCase{"TicketThenPaired",
                                                   {.deviceID = std::nullopt, .byTicket = true},
                                                   "cc",
                                                   "cc",
                                                   false,
                                                   false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
