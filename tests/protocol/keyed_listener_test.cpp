/*
 * Drives a keyed listener through binding, failing, retrying, rebinding on changed keys and
 * stopping, without sockets or real time. A fake factory records each bind attempt and hands out
 * listeners whose states the test reports by hand, while a manual clock decides when retry timers
 * fire. The fixture runs calls to the listener on its serial queue, settles the work they post,
 * and then compares the recorded callbacks, completions and log lines with what is expected.
 * Checking before settling would look at a half-finished step. The key signature tests at the end
 * need neither queue nor clock.
 */
#include "protocol/keyed_listener.h"

#include <gmock/gmock.h>

#include <numeric>

#include "fake_connection.h"
#include "fake_listener.h"
#include "platform/text/texts.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::uint16_t kPreferred = 47800;
// Used as a lookup key: the test compares with what Texts returns for it, not with this literal.
const char* const kFailedText = "서버를 시작하지 못했습니다. 다시 시도하는 중…";

std::string hexText(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (auto byte : bytes) {
    // High half first and two digits for each byte, so 0x0A gives "0a". The index stays within 0
    // to 15 because the bytes are unsigned.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

// deviceKey("phone", 0x01) has the identity "qba-d:phone" and 32 bytes of 0x01. Another id or fill
// makes a different key, which is what a reload looks for.
QBASecurity::PSK deviceKey(const std::string& id, std::uint8_t fill) {
  return {"qba-d:" + id, Bytes(32, fill)};
}

// The code stays the same whatever the description says; the expected log lines show only the
// description.
net::NetError listenerError(std::string description) {
  net::NetError error;
  error.code = 98;
  error.description = std::move(description);
  return error;
}

// Bundles the three arguments of onReady, so that one matcher can compare them together.
struct Ready {
  std::uint16_t port;
  bool onPreferred;
  bool hadFailures;
  friend bool operator==(const Ready&, const Ready&) = default;
};

// googletest finds this by argument-dependent lookup when a check fails, so it has to stay in the
// namespace of Ready.
void PrintTo(const Ready& ready, std::ostream* out) {
  *out << "port " << ready.port << (ready.onPreferred ? " preferred" : " not preferred")
       << (ready.hadFailures ? " after failures" : "");
}

// The "lan" listener of the host server over a listener factory the test drives by hand, in
// virtual time. Keys and callbacks are touched on the server queue only.
class KeyedListenerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Reads the member at call time, as the port callback below does. A test changes keys or
    // preferred and the next bind or reload sees the new value without setting the callback again.
    listener->keys = [this] { return keys; };
    listener->preferredPort = [this] { return preferred; };
    listener->onReady = [this](std::uint16_t port, bool onPreferred, bool hadFailures) {
      readies.push_back({port, onPreferred, hadFailures});
    };
    listener->onFailed = [this](const std::string& text) { failedTexts.push_back(text); };
    listener->onConnection = [this](net::ConnectionRef connection) {
      connections.push_back(std::move(connection));
    };
  }

  void TearDown() override {
    // Lets go of what holds the queue and lets the queue run what that posts, so the last hold on
    // the queue goes here and not on the queue's own thread after the test has ended.
    listener.reset();
    settle();
  }

  template <class F>
  void onQueue(F&& work) {
    // The call returns once the work has run on the queue. Settling afterwards also runs what the
    // work posted, such as the bind that follows a cancel.
    queue->sync(std::forward<F>(work));
    settle();
  }

  void settle() { clock->settle(); }
  std::shared_ptr<test::FakeListener> latest() const { return factory->latest(); }
  // Counts attempts, so one for which the factory could not create a listener is included.
  std::size_t binds() const { return factory->attemptCount(); }

  void failLatest(const std::string& why = "address already in use") {
    latest()->report(net::ListenerState::failed, listenerError(why));
    // Without this the retry timer might not be armed yet when the test moves the clock.
    settle();
  }

  void readyLatest(std::uint16_t port = kPreferred) {
    latest()->becomeReady(port);
    settle();
  }

  // Called on the queue: records the order completions run in.
  KeyedListener::Completion completion(std::string name) {
    // Keeps its own copy of the name, because the completion can run long after this call has
    // returned.
    return [this, name = std::move(name)] { completions.push_back(name); };
  }

  // The order of these members matters: the queue is built from the clock, the factory from both,
  // and the listener from the queue and the factory.
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef queue =
      SerialQueue::make("qba.test.server", SerialQueue::QoS::userInitiated, clock);
  std::shared_ptr<test::FakeListenerFactory> factory =
      std::make_shared<test::FakeListenerFactory>(queue, clock);
  // The name "lan" is the first word of the log lines the tests expect.
  KeyedListenerRef listener = KeyedListener::make("lan", queue, factory);

  std::vector<QBASecurity::PSK> keys = {deviceKey("phone", 0x01)};
  // An empty value means that no particular port is asked for.
  std::optional<std::uint16_t> preferred = kPreferred;
  std::vector<Ready> readies;
  std::vector<std::string> failedTexts;
  std::vector<net::ConnectionRef> connections;
  std::vector<std::string> completions;
  // Starts capturing before SetUp, so a check for no messages covers the whole test.
  test::LogCapture logs;
};

// --- binding and retrying ---

TEST_F(KeyedListenerTest, BindsWithTheCurrentKeysInOrderOnThePreferredPortReusingTheAddress) {
  // A second key of another kind, so that the comparison of the bound keys below also checks their
  // order.
  keys.push_back(QBASecurity::PSK{"qba-v1", Bytes(32, 0x09)});
  onQueue([&] { listener->start(completion("started")); });

  ASSERT_EQ(binds(), 1u);
  const auto attempt = factory->attempts().front();
  EXPECT_EQ(attempt.port, kPreferred);
  EXPECT_TRUE(attempt.parameters.reuseLocalAddress);
  EXPECT_EQ(attempt.parameters.keys, keys);
  EXPECT_EQ(latest()->startCount(), 1);
  EXPECT_THAT(completions, IsEmpty());  // the restart finishes with ready, waiting or failed

  readyLatest();
  EXPECT_THAT(readies, ElementsAre(Ready{kPreferred, true, false}));
  EXPECT_THAT(completions, ElementsAre("started"));
  // Read on the queue, like the rest of the listener's state.
  EXPECT_EQ(queue->sync([&] { return listener->port(); }), kPreferred);
}

// preferred is what the listener asks for and got is the port the fake then reports. With no
// preference and 40123 reported, the result is not preferred and without failures.
struct ReadyCase {
  const char* name;
  std::optional<std::uint16_t> preferred;
  std::uint16_t got;
  Ready expected;
};

class KeyedListenerReady : public KeyedListenerTest,
                           public testing::WithParamInterface<ReadyCase> {};

TEST_P(KeyedListenerReady, SaysWhetherItGotThePreferredPortAtTheFirstTry) {
  preferred = GetParam().preferred;
  onQueue([&] { listener->start(); });
  EXPECT_EQ(factory->attempts().front().port, GetParam().preferred);
  readyLatest(GetParam().got);
  EXPECT_THAT(readies, ElementsAre(GetParam().expected));
  EXPECT_THAT(logs.messages(LogCategory::listener), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyedListenerReady,
    testing::Values(ReadyCase{"PreferredPort", kPreferred, kPreferred, {kPreferred, true, false}},
                    ReadyCase{"NoPreferredPort", std::nullopt, 40123, {40123, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyedListenerTest, RetriesAfterGrowingDelaysAndTellsTheOwnerAtTheFirstAndSeventhFailure) {
  // Turns off the move to any port, which otherwise happens after three failures and would break
  // the port check in the loop.
  listener->moveAfter = std::nullopt;
  onQueue([&] { listener->start(completion("started")); });

  // Entry n is the wait after failure n + 1. The steps end at 60 s, which then repeats.
  const std::vector<Duration> expected = {500ms, 1s, 2s, 5s, 10s, 30s, 60s, 60s, 60s};
  // The owner hears of the first failure and of the seventh, where the wait first reaches 60 s;
  // the ones between and after add nothing.
  const std::vector<std::size_t> failedTextsAfter = {1, 1, 1, 1, 1, 1, 2, 2, 2};
  for (std::size_t n = 0; n < expected.size(); ++n) {
    SCOPED_TRACE("failure " + std::to_string(n + 1));
    failLatest();
    EXPECT_EQ(failedTexts.size(), failedTextsAfter[n]);
    // Stops 1 ms short of the delay. For the first failure that is 499 ms with one bind so far;
    // the last millisecond brings the second.
    clock->advance(expected[n] - 1ms);
    EXPECT_EQ(binds(), n + 1);  // not a moment early
    clock->advance(1ms);
    ASSERT_EQ(binds(), n + 2);
    const auto attempts = factory->attempts();
    EXPECT_EQ(attempts[n + 1].at - attempts[n].at, expected[n]);
    EXPECT_EQ(attempts[n + 1].port, kPreferred);  // "wan"-like: never moves
  }

  EXPECT_THAT(completions, ElementsAre("started"));  // the first failure finished the restart
  EXPECT_EQ(failedTexts, std::vector<std::string>(2, Texts::shared().lookup(kFailedText)));
  const auto lines = logs.messages(LogCategory::listener);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "lan listener failed (1): address already in use; again in 0.5s");
  EXPECT_EQ(lines[3], "lan listener failed (4): address already in use; again in 5.0s");
  EXPECT_EQ(lines[6], "lan listener failed (7): address already in use; again in 60.0s");
  EXPECT_EQ(lines[8], "lan listener failed (9): address already in use; again in 60.0s");
  EXPECT_TRUE(logs.contains(LogCategory::listener, LogLevel::notice, lines[0]));
}

TEST_F(KeyedListenerTest, AListenerThatCannotBeMadeCountsAsAFailure) {
  // There is no listener that could report a failed state here, so the failed creation itself has
  // to finish the restart and start the back-off.
  factory->failCreations(1);
  onQueue([&] { listener->start(completion("started")); });
  EXPECT_THAT(completions, ElementsAre("started"));
  EXPECT_THAT(logs.messages(LogCategory::listener),
              ElementsAre("lan listener failed (1): could not create; again in 0.5s"));
  EXPECT_EQ(failedTexts.size(), 1u);

  clock->advance(500ms);
  EXPECT_EQ(binds(), 2u);
  ASSERT_NE(latest(), nullptr);
}

TEST_F(KeyedListenerTest, AfterThreeFailuresBindsOnAnyPortAndSaysSoWhenReady) {
  onQueue([&] { listener->start(); });
  // Failures one to three are followed by waits of 0.5, 1 and 2 s. The three attempts up to then
  // ask for the preferred port, and the fourth leaves the port open.
  failLatest();
  clock->advance(500ms);
  failLatest();
  clock->advance(1s);
  failLatest();
  clock->advance(2s);

  const auto attempts = factory->attempts();
  ASSERT_EQ(attempts.size(), 4u);
  EXPECT_EQ(attempts[0].port, kPreferred);
  EXPECT_EQ(attempts[1].port, kPreferred);
  EXPECT_EQ(attempts[2].port, kPreferred);
  EXPECT_EQ(attempts[3].port, std::nullopt);

  readyLatest(51234);
  EXPECT_THAT(readies, ElementsAre(Ready{51234, false, true}));
  EXPECT_TRUE(logs.contains(LogCategory::listener, LogLevel::notice,
                            "lan listening again after 3 failure(s)"));

  // A ready forgives: the next bind asks for the preferred port again.
  keys.push_back(deviceKey("tablet", 0x02));
  // Depends on the key added just above: with unchanged keys a ready listener is left alone and no
  // new bind would happen.
  onQueue([&] { listener->reload(); });
  EXPECT_EQ(factory->attempts().back().port, kPreferred);
}

TEST_F(KeyedListenerTest, ARestartDuringTheBackOffKeepsTheMoveToAnyPort) {
  onQueue([&] { listener->start(); });
  // Two failures with their full waits; the third, after the loop, leaves a 2 s timer pending.
  for (auto delay : {500ms, 1000ms}) {
    failLatest();
    clock->advance(delay);
  }
  failLatest();
  // The keys have not changed, yet this binds, because no listener is up during the back-off. The
  // failure count survives the reload, so the port stays open.
  onQueue([&] { listener->reload(completion("reloaded")); });  // at once, not after the 2 s

  ASSERT_EQ(binds(), 4u);
  EXPECT_EQ(factory->attempts().back().port, std::nullopt);
  clock->advance(2s);
  EXPECT_EQ(binds(), 4u);  // the pending rebind was called off by the restart
  readyLatest(40001);
  EXPECT_THAT(completions, ElementsAre("reloaded"));
}

// --- reload ---

TEST_F(KeyedListenerTest, AReloadWithTheSameKeysCompletesAtOnceAndLeavesTheListenerAlone) {
  onQueue([&] { listener->start(); });
  readyLatest();
  bool completedInsideTheCall = false;
  onQueue([&] {
    listener->reload(completion("reloaded"));
    // Looked at within the same piece of queue work, so a completion that was merely posted would
    // not count.
    completedInsideTheCall = !completions.empty();
  });

  EXPECT_TRUE(completedInsideTheCall);
  EXPECT_EQ(binds(), 1u);
  EXPECT_EQ(latest()->cancelCount(), 0);
}

class KeyedListenerReloadEnds : public KeyedListenerTest,
                                public testing::WithParamInterface<net::ListenerState> {};

// Ready, waiting and failed each end a restart, so a caller of reload is not kept waiting by a
// network that is down.
TEST_P(KeyedListenerReloadEnds, AnotherKeyRebindsAndCompletesOnlyWhenTheNewListenerReports) {
  onQueue([&] { listener->start(); });
  readyLatest();
  // Held here because latest() returns the new listener after the rebind.
  const auto first = latest();

  keys.push_back(deviceKey("tablet", 0x02));
  onQueue([&] { listener->reload(completion("reloaded")); });
  // The old listener has to let go first, as both ask for the same port.
  EXPECT_EQ(first->cancelCount(), 1);
  ASSERT_EQ(binds(), 2u);  // bound again only once the old one had let go
  EXPECT_EQ(latest()->parameters().keys, keys);
  EXPECT_THAT(completions, IsEmpty());

  if (GetParam() == net::ListenerState::ready) {
    readyLatest();
  } else {
    latest()->report(GetParam(), listenerError("no network"));
    settle();
  }
  EXPECT_THAT(completions, ElementsAre("reloaded"));
}

INSTANTIATE_TEST_SUITE_P(Table, KeyedListenerReloadEnds,
                         testing::Values(net::ListenerState::ready, net::ListenerState::waiting,
                                         net::ListenerState::failed),
                         [](const auto& info) {
                           // The names become part of the test names, so they must be unique and
                           // alphanumeric. The default branch stands for failed, the one remaining
                           // value in the table.
                           switch (info.param) {
                             case net::ListenerState::ready: return std::string("Ready");
                             case net::ListenerState::waiting: return std::string("Waiting");
                             default: return std::string("Failed");
                           }
                         });

TEST_F(KeyedListenerTest, ReloadsDuringARestartMakeExactlyOneMoreRestartAndAllCompleteInOrder) {
  onQueue([&] { listener->start(completion("start")); });
  readyLatest();

  keys.push_back(deviceKey("tablet", 0x02));
  // All three calls run in one piece of queue work. The first starts a restart, and the other two
  // find it running and share a single further one.
  onQueue([&] {
    listener->reload(completion("first"));
    listener->reload(completion("second"));
    keys.push_back(deviceKey("watch", 0x03));
    listener->reload(completion("third"));
  });
  ASSERT_EQ(binds(), 2u);
  readyLatest();  // ends the running restart, which picks up the pending one
  // Even "first" is still waiting, although the restart it began has ended: it completes together
  // with the calls that joined later.
  EXPECT_THAT(completions, ElementsAre("start"));
  ASSERT_EQ(binds(), 3u);
  // The last bind carries the watch key, which was added after the first two reloads.
  EXPECT_EQ(latest()->parameters().keys, keys);

  readyLatest();
  EXPECT_EQ(binds(), 3u);
  EXPECT_THAT(completions, ElementsAre("start", "first", "second", "third"));
}

TEST_F(KeyedListenerTest, AnOldListenerThatFailsWhileClosingStillLetsTheRestartBindOnce) {
  onQueue([&] { listener->start(); });
  readyLatest();
  // The fake will answer the cancel with failed instead of cancelled. The restart must take either
  // as the end of the old listener, or it would wait for good.
  latest()->endCancelAs(net::ListenerState::failed);
  keys.push_back(deviceKey("tablet", 0x02));
  onQueue([&] { listener->reload(completion("reloaded")); });
  EXPECT_EQ(binds(), 2u);
  readyLatest();
  EXPECT_THAT(completions, ElementsAre("reloaded"));
  EXPECT_THAT(logs.messages(LogCategory::listener), IsEmpty());  // not counted as a failure
}

// --- stop, waiting, late events ---

TEST_F(KeyedListenerTest, StopDuringTheBackOffCallsOffTheRebind) {
  onQueue([&] { listener->start(completion("started")); });
  failLatest();
  onQueue([&] { listener->stop(); });
  // No timer is left, so the long advance below has nothing to fire.
  EXPECT_EQ(clock->armedTimers(), 0u);

  clock->advance(10min);
  EXPECT_EQ(binds(), 1u);
  EXPECT_THAT(completions, ElementsAre("started"));
  // After a stop, reload still runs its completion, so the caller is not left waiting, but it
  // binds nothing.
  onQueue([&] { listener->reload(completion("not wanted")); });
  EXPECT_THAT(completions, ElementsAre("started", "not wanted"));
  EXPECT_EQ(binds(), 1u);
}

TEST_F(KeyedListenerTest, StopClosesAReadyListenerForGood) {
  onQueue([&] { listener->start(); });
  readyLatest();
  const auto bound = latest();
  onQueue([&] { listener->stop(); });
  EXPECT_EQ(bound->cancelCount(), 1);
  // A stopped listener no longer reports the port it had.
  EXPECT_EQ(queue->sync([&] { return listener->port(); }), std::nullopt);
  clock->advance(10min);
  EXPECT_EQ(binds(), 1u);
}

TEST_F(KeyedListenerTest, AStartAfterStopCountsFailuresAfresh) {
  onQueue([&] { listener->start(); });
  failLatest();
  clock->advance(500ms);
  failLatest();
  onQueue([&] { listener->stop(); });
  // Unlike a reload, a stop followed by a start resets the count. Two failures came before, yet
  // the next one is logged as number 1.
  onQueue([&] { listener->start(); });
  ASSERT_EQ(binds(), 3u);
  EXPECT_EQ(factory->attempts().back().port, kPreferred);
  failLatest();

  // A first failure again: the owner hears of it, and the rebind comes after half a second.
  EXPECT_EQ(failedTexts.size(), 2u);
  EXPECT_EQ(logs.messages(LogCategory::listener).back(),
            "lan listener failed (1): address already in use; again in 0.5s");
}

TEST_F(KeyedListenerTest, AWaitingListenerLogsEachReportAndIsNeitherCountedNorRetried) {
  onQueue([&] { listener->start(completion("started")); });
  latest()->report(net::ListenerState::waiting, listenerError("network is down"));
  // The same report again is logged again, but the completion runs only for the first one.
  latest()->report(net::ListenerState::waiting, listenerError("network is down"));
  settle();

  EXPECT_THAT(logs.messages(LogCategory::listener),
              ElementsAre("lan listener waiting: network is down",
                          "lan listener waiting: network is down"));
  EXPECT_THAT(completions, ElementsAre("started"));
  EXPECT_THAT(failedTexts, IsEmpty());
  // A waiting listener stays bound to its fate and can still become ready, so no rebind is
  // scheduled.
  EXPECT_EQ(clock->armedTimers(), 0u);
  EXPECT_EQ(queue->sync([&] { return listener->port(); }), std::nullopt);

  readyLatest();  // recovers by itself
  EXPECT_THAT(readies, ElementsAre(Ready{kPreferred, true, false}));
  EXPECT_EQ(binds(), 1u);
}

TEST_F(KeyedListenerTest, EventsOfAReplacedListenerChangeNothing) {
  onQueue([&] { listener->start(); });
  readyLatest();
  // Kept so that the test can send events from it after its replacement is up.
  const auto old = latest();
  keys.push_back(deviceKey("tablet", 0x02));
  onQueue([&] { listener->reload(); });
  readyLatest(kPreferred);
  ASSERT_EQ(readies.size(), 2u);

  // Each of these would change something if it came from the current listener: a ready is
  // recorded, a waiting is logged, and a failure arms a timer.
  old->becomeReady(40000);
  old->report(net::ListenerState::waiting, listenerError("late"));
  old->report(net::ListenerState::failed, listenerError("late"));
  old->report(net::ListenerState::cancelled);
  // A connection the old listener (with the old keys) still accepted is turned down.
  auto lateConnection = std::make_shared<test::FakeConnection>(queue);
  old->connect(lateConnection);
  settle();

  EXPECT_EQ(readies.size(), 2u);
  EXPECT_EQ(binds(), 2u);
  EXPECT_EQ(clock->armedTimers(), 0u);
  EXPECT_THAT(logs.messages(LogCategory::listener), IsEmpty());
  EXPECT_THAT(connections, IsEmpty());
  // Cancelled, not just dropped, so the peer does not hang on a connection that has no owner.
  EXPECT_EQ(lateConnection->cancelCount(), 1);

  // The counterpart: a connection from the current listener reaches the owner neither cancelled
  // nor started.
  auto connection = std::make_shared<test::FakeConnection>(queue);
  latest()->connect(connection);
  settle();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections.front(), connection);
  EXPECT_EQ(connection->cancelCount(), 0);
  EXPECT_EQ(connection->startCount(), 0);  // the owner starts it
}

TEST_F(KeyedListenerTest, LettingGoOfTheListenerClosesWhatItBound) {
  onQueue([&] { listener->start(); });
  readyLatest();
  // This hold keeps the fake alive, so that its cancel count can be read after the keyed listener
  // is gone.
  const auto bound = latest();
  // The fixture holds the listener through this pointer. The reset in TearDown then finds it
  // empty, which does no harm.
  listener.reset();
  settle();
  EXPECT_EQ(bound->cancelCount(), 1);
}

// --- the advertised name ---

TEST_F(KeyedListenerTest, AdvertiseAgainWithdrawsTheNameAndSetsItAgainWhenReady) {
  const net::ServiceDescription service{
      "Studio", "_qbadesk._tcp", "", {{"id", "host"}, {"v", "10"}}};
  // Set before start, because the new listener is given the service when it is bound.
  listener->service = service;
  onQueue([&] { listener->start(); });
  onQueue([&] { listener->advertiseAgain(); });  // not ready yet: nothing to register again
  // One entry, from the bind itself; the call before ready added none.
  EXPECT_THAT(latest()->services(), ElementsAre(service));

  readyLatest();
  latest()->registration(net::ServiceRegistration::added);
  settle();
  onQueue([&] { listener->advertiseAgain(); });
  // The empty entry withdraws the name, and the same description then follows. Setting the
  // description alone would leave out the withdrawal.
  EXPECT_THAT(latest()->services(), ElementsAre(service, std::nullopt, service));
  latest()->registration(net::ServiceRegistration::removed);
  latest()->registration(net::ServiceRegistration::added);
  settle();

  EXPECT_THAT(logs.messages(LogCategory::listener),
              ElementsAre("lan name registered", "lan registering its name again",
                          "lan name withdrawn", "lan name registered"));
}

TEST_F(KeyedListenerTest, AdvertiseAgainWithoutAServiceDoesNothing) {
  onQueue([&] { listener->start(); });
  readyLatest();
  onQueue([&] { listener->advertiseAgain(); });
  // The single empty entry comes from the bind, which passes the service on even when there is
  // none. The call above adds no second entry.
  EXPECT_THAT(latest()->services(), ElementsAre(std::nullopt));
  EXPECT_THAT(logs.messages(LogCategory::listener), IsEmpty());
}

// --- the key signature ---

TEST(KeySignature, HashesEachIdentityAZeroByteAndTheKeyInListOrder) {
  // With no keys nothing is fed to the hash, so this is the digest of empty input: 32 bytes, shown
  // as 64 hex digits.
  EXPECT_EQ(hexText(KeyedListener::keySignature({})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  Bytes counting(32);
  // Bytes 0 to 31 all differ, so a change in the order of the key bytes changes the digest. A key
  // of one repeated byte would hide that.
  std::iota(counting.begin(), counting.end(), 0);
  const std::vector<QBASecurity::PSK> keys = {{"qba-v1", Bytes(32, 0x11)},
                                              {"qba-d:phone", counting}};
  // A fixed digest pins the exact input: identity, zero byte, key, then the same for the second
  // entry.
  EXPECT_EQ(hexText(KeyedListener::keySignature(keys)),
            "bf6f12a5ac7a20e0d46dd042f22ca142c1decc1f26ab70f916e195a39b553a05");
  // The order counts, so swapping two keys gives another signature even though the set is the
  // same.
  EXPECT_NE(KeyedListener::keySignature({keys[1], keys[0]}), KeyedListener::keySignature(keys));
  // The zero byte keeps an identity from running into its key.
  EXPECT_NE(KeyedListener::keySignature({{"ab", {0x63}}}),
            KeyedListener::keySignature({{"a", {0x62, 0x63}}}));
}

}  // namespace
}  // namespace orva
