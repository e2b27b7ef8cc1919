#include "platform/bus/bus_watcher.h"

#include <gmock/gmock.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bus_inbox.h"
#include "mock_desktop_buses.h"
#include "platform/dispatch/serial_queue.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::Inbox;
using test::MockDesktopBuses;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

constexpr const char* kTestInterface = "org.orva.Test";
const BusWatcher::Match kPortalPokes{MockDesktopBuses::kPortalName,
                                     "/org/freedesktop/portal/desktop", kTestInterface, "Poke"};

// What a handler saw: the signal, and whether it ran on the queue it was meant for.
struct Heard {
  BusMessage message;
  bool onItsQueue;
};

std::string firstText(const BusMessage& message) {
  if (message.arguments.empty()) return "(nothing)";
  const auto* text = message.arguments.front().as<std::string>();
  return text ? *text : "(not text)";
}

std::vector<std::string> textsOf(const std::vector<Heard>& heard) {
  std::vector<std::string> texts;
  for (const auto& one : heard) texts.push_back(firstText(one.message));
  return texts;
}

BusWatcher::Options quickOptions(BusWatcher::Bus bus = BusWatcher::Bus::session) {
  BusWatcher::Options options;
  options.bus = bus;
  options.callTimeout = 1s;
  return options;
}

class BusWatcherTest : public testing::Test {
 protected:
  BusWatcher::Subscription subscribe(const BusWatcher::Match& match,
                                     const std::shared_ptr<Inbox<Heard>>& inbox) {
    return watcher_->subscribe(match, main_, [inbox, main = main_](const BusMessage& message) {
      inbox->add({message, main->isCurrent()});
    });
  }

  // Nothing when the watcher never answered.
  std::optional<BusWatcher::CallResult> callAndWait(BusWatcher::Call call) {
    auto answers = std::make_shared<Inbox<BusWatcher::CallResult>>();
    watcher_->call(std::move(call), main_,
                   [answers](BusWatcher::CallResult result) { answers->add(std::move(result)); });
    auto answered = answers->waitFor(1);
    if (answered.empty()) return std::nullopt;
    return answered.front();
  }

  void poke(const std::string& text) {
    buses_.emitSignal(MockDesktopBuses::kPortalName, kTestInterface, "Poke", text);
  }

  MockDesktopBuses buses_{{.logind = true, .screenSaver = true}, MockDesktopBuses::Portal{}};
  SerialQueueRef main_ = SerialQueue::make("test.main");
  std::unique_ptr<BusWatcher> watcher_ =
      std::make_unique<BusWatcher>(SerialQueue::make("test.bus"), quickOptions());
};

TEST_F(BusWatcherTest, HandsASignalToTheNamedQueueWithItsArguments) {
  auto heard = std::make_shared<Inbox<Heard>>();
  auto subscription = subscribe(kPortalPokes, heard);
  ASSERT_TRUE(test::drain(*watcher_, main_));

  poke("hello");
  const auto got = heard->waitFor(1);
  ASSERT_THAT(got, SizeIs(1));
  const BusMessage& message = got.front().message;
  EXPECT_TRUE(got.front().onItsQueue);
  EXPECT_EQ(message.sender.front(), ':');  // the portal's unique name
  EXPECT_EQ(message.path, "/org/freedesktop/portal/desktop");
  EXPECT_EQ(message.interface, kTestInterface);
  EXPECT_EQ(message.member, "Poke");
  ASSERT_THAT(message.arguments, SizeIs(1));
  EXPECT_EQ(message.arguments.front().signature(), "s");
  EXPECT_EQ(firstText(message), "hello");
}

TEST_F(BusWatcherTest, HandsOnOnlyWhatTheMatchAsksFor) {
  auto fromThePortal = std::make_shared<Inbox<Heard>>();
  auto elsewhere = std::make_shared<Inbox<Heard>>();
  auto anyPath =
      subscribe({MockDesktopBuses::kPortalName, "", kTestInterface, "Poke"}, fromThePortal);
  auto otherPath = subscribe(
      {MockDesktopBuses::kPortalName, "/org/orva/Elsewhere", kTestInterface, "Poke"}, elsewhere);
  ASSERT_TRUE(test::drain(*watcher_, main_));

  buses_.emitSignal(MockDesktopBuses::kScreenSaverName, kTestInterface, "Poke", "other sender");
  buses_.emitSignal(MockDesktopBuses::kPortalName, kTestInterface, "Prod", "other member");
  buses_.emitSignal(MockDesktopBuses::kPortalName, "org.orva.Elsewhere", "Poke", "other interface");
  poke("wanted");
  ASSERT_TRUE(test::drain(*watcher_, main_));
  EXPECT_THAT(textsOf(fromThePortal->all()), ElementsAre("wanted"));
  EXPECT_THAT(elsewhere->all(), IsEmpty());
}

TEST_F(BusWatcherTest, EndedSubscriptionsHearNothingMore) {
  auto cancelled = std::make_shared<Inbox<Heard>>();
  auto dropped = std::make_shared<Inbox<Heard>>();
  auto staying = std::make_shared<Inbox<Heard>>();
  auto cancelledSubscription = subscribe(kPortalPokes, cancelled);
  auto droppedSubscription = subscribe(kPortalPokes, dropped);
  auto stayingSubscription = subscribe(kPortalPokes, staying);
  ASSERT_TRUE(test::drain(*watcher_, main_));
  poke("first");
  ASSERT_TRUE(test::drain(*watcher_, main_));

  // Ended on the queue their handlers run on, as an owner does; a poke may already be on its way.
  main_->sync([&] {
    cancelledSubscription.cancel();
    droppedSubscription = {};
  });
  EXPECT_FALSE(cancelledSubscription.active());
  poke("second");
  ASSERT_TRUE(test::drain(*watcher_, main_));

  EXPECT_THAT(textsOf(cancelled->all()), ElementsAre("first"));
  EXPECT_THAT(textsOf(dropped->all()), ElementsAre("first"));
  EXPECT_THAT(textsOf(staying->all()), ElementsAre("first", "second"));
}

TEST_F(BusWatcherTest, AnswersCallsWithTheReplyOrATypedFailure) {
  const auto appendKey = [](const char* key) {
    return [key](sd_bus_message* call) {
      return sd_bus_message_append(call, "ss", "org.freedesktop.appearance", key);
    };
  };
  struct Case {
    const char* name;
    BusWatcher::Call call;
    std::optional<BusCallError::Kind> failure;  // nothing: answered
  };
  const std::vector<Case> cases = {
      {"a method that answers",
       {MockDesktopBuses::kPortalName, "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", "ReadOne", appendKey("color-scheme")},
       std::nullopt},
      {"the service refuses",
       {MockDesktopBuses::kPortalName, "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", "ReadOne", appendKey("no-such-key")},
       BusCallError::Kind::refused},
      {"nobody owns the name",
       {"org.orva.Nobody", "/org/orva/Nobody", "org.orva.Nobody", "Anything", {}},
       BusCallError::Kind::noService},
      {"no such method",
       {MockDesktopBuses::kPortalName,
        "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings",
        "Forget",
        {}},
       BusCallError::Kind::noService},
      {"the call cannot be made",
       {MockDesktopBuses::kPortalName, "not a path", "a.b", "C", {}},
       BusCallError::Kind::refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = callAndWait(c.call);
    ASSERT_TRUE(answer.has_value());
    const auto& result = *answer;
    if (!c.failure) {
      ASSERT_TRUE(std::holds_alternative<BusMessage>(result))
          << std::get<BusCallError>(result).description;
      const auto& arguments = std::get<BusMessage>(result).arguments;
      ASSERT_THAT(arguments, SizeIs(1));
      EXPECT_EQ(arguments.front().signature(), "v");
      const auto* value = arguments.front().unwrapped().as<std::uint32_t>();
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(*value, 0u);
    } else {
      ASSERT_TRUE(std::holds_alternative<BusCallError>(result));
      EXPECT_EQ(std::get<BusCallError>(result).kind, *c.failure)
          << std::get<BusCallError>(result).description;
    }
  }
}

// A peer that takes the call and never reads it: only sd-bus's own deadline ends the wait.
TEST_F(BusWatcherTest, ACallNobodyAnswersTimesOut) {
  sd_bus* silent = nullptr;
  ASSERT_GE(sd_bus_open_user(&silent), 0);
  const char* name = nullptr;
  ASSERT_GE(sd_bus_get_unique_name(silent, &name), 0);

  const auto started = std::chrono::steady_clock::now();
  const auto answer = callAndWait({name, "/org/orva/Silent", kTestInterface, "Wait", {}});
  const auto waited = std::chrono::steady_clock::now() - started;
  sd_bus_close_unref(silent);

  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(std::holds_alternative<BusCallError>(*answer));
  EXPECT_EQ(std::get<BusCallError>(*answer).kind, BusCallError::Kind::timedOut);
  EXPECT_GE(waited, 1s);  // the watcher's call timeout
}

// More than the socket takes at once (sd-bus asks for 8 MiB, which the kernel doubles): the rest
// goes out only as the bus reads it, and the bus answers once it has all of it.
TEST_F(BusWatcherTest, ALargeCallGoesOutWhole) {
  // The bus daemon takes seconds to read 24 MiB on a busy machine; the quick timeout of the
  // other tests would end the call before it is all out.
  auto options = quickOptions();
  options.callTimeout = 9s;  // within the inbox's ten-second wait
  watcher_ = std::make_unique<BusWatcher>(SerialQueue::make("test.bus"), options);
  const std::string huge(24 * 1024 * 1024, 'x');
  const auto result = callAndWait(
      {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
       [&huge](sd_bus_message* call) { return sd_bus_message_append(call, "s", huge.c_str()); }});
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(std::holds_alternative<BusMessage>(*result))
      << std::get<BusCallError>(*result).description;
  const auto& arguments = std::get<BusMessage>(*result).arguments;
  ASSERT_THAT(arguments, SizeIs(1));
  const auto* owned = arguments.front().as<bool>();
  ASSERT_NE(owned, nullptr);
  EXPECT_FALSE(*owned);
}

// What a later user of the system bus listens for: logind telling that the machine goes to sleep.
TEST_F(BusWatcherTest, HearsTheSystemBus) {
  BusWatcher systemBus(SerialQueue::make("test.system-bus"), quickOptions(BusWatcher::Bus::system));
  auto heard = std::make_shared<Inbox<Heard>>();
  auto subscription = systemBus.subscribe({MockDesktopBuses::kLogindName, "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "PrepareForSleep"},
                                          main_, [heard](const BusMessage& message) {
                                            heard->add({message, true});
                                          });
  ASSERT_TRUE(test::drain(systemBus, main_));

  buses_.emitSignal(MockDesktopBuses::kLogindName, "org.freedesktop.login1.Manager",
                    "PrepareForSleep", true);
  const auto got = heard->waitFor(1);
  ASSERT_THAT(got, SizeIs(1));
  ASSERT_THAT(got.front().message.arguments, SizeIs(1));
  const auto* sleeping = got.front().message.arguments.front().as<bool>();
  ASSERT_NE(sleeping, nullptr);
  EXPECT_TRUE(*sleeping);
}

// The bus daemon goes away and comes back at the same address; the watcher's waits between
// tries run on a virtual clock.
class BusWatcherReconnectionTest : public testing::Test {
 protected:
  static BusWatcher::Options options() {
    auto options = quickOptions();
    options.firstRetry = 500ms;
    options.longestRetry = 4s;
    return options;
  }

  MockDesktopBuses buses_{{.logind = false, .screenSaver = false}, MockDesktopBuses::Portal{}};
  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  SerialQueueRef main_ = SerialQueue::make("test.main");
  BusWatcher watcher_{SerialQueue::make("test.bus", SerialQueue::QoS::userInitiated, clock_),
                      options()};
};

TEST_F(BusWatcherReconnectionTest, ReachesTheBusAgainAndPutsItsSubscriptionsBack) {
  using State = BusWatcher::State;
  auto states = std::make_shared<Inbox<State>>();
  auto stateWatch = watcher_.watchState(main_, [states](State state) { states->add(state); });
  auto heard = std::make_shared<Inbox<std::string>>();
  const auto record = [heard](const BusMessage& message) { heard->add(firstText(message)); };
  auto before = watcher_.subscribe(kPortalPokes, main_, record);
  ASSERT_THAT(states->waitFor(1), ElementsAre(State::connected));

  buses_.stopSessionBus();
  ASSERT_THAT(states->waitFor(2), ElementsAre(State::connected, State::disconnected));
  EXPECT_EQ(clock_->armedTimers(), 1u);  // the first try
  // Away, a call fails at once rather than waiting for the bus.
  const auto away = std::make_shared<Inbox<BusWatcher::CallResult>>();
  watcher_.call(
      {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping", {}},
      main_, [away](BusWatcher::CallResult result) { away->add(std::move(result)); });
  const auto awayResult = away->waitFor(1);
  ASSERT_THAT(awayResult, SizeIs(1));
  ASSERT_TRUE(std::holds_alternative<BusCallError>(awayResult.front()));
  EXPECT_EQ(std::get<BusCallError>(awayResult.front()).kind, BusCallError::Kind::unreachable);
  // Subscribed while away: put in place with the next connection.
  auto during = watcher_.subscribe(kPortalPokes, main_, record);

  clock_->advance(500ms);  // the first try finds nobody; the next comes a second later
  EXPECT_EQ(clock_->armedTimers(), 1u);
  buses_.startSessionBus();
  clock_->advance(999ms);
  EXPECT_EQ(clock_->armedTimers(), 1u);  // not tried yet
  EXPECT_THAT(states->all(), SizeIs(2));
  clock_->advance(1ms);
  ASSERT_THAT(states->waitFor(3),
              ElementsAre(State::connected, State::disconnected, State::connected));
  EXPECT_EQ(clock_->armedTimers(), 0u);

  buses_.emitSignal(MockDesktopBuses::kPortalName, kTestInterface, "Poke", "back");
  EXPECT_THAT(heard->waitFor(2), ElementsAre("back", "back"));
}

}  // namespace
}  // namespace orva
