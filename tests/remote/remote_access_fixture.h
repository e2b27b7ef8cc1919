#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "platform/settings/settings.h"
#include "remote/remote_access_controller.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace orva {

// The tests' hand on what the set-up pass decides: the router it found, the place it serves, the
// offer it made. Those come from the router set-up, which these tests play.
class RemoteAccessControllerProbe {
 public:
  explicit RemoteAccessControllerProbe(RemoteAccessController& controller)
      : controller_(controller) {}

  void assign(RemoteAccessController::Status status) { controller_.assign(std::move(status)); }
  void offer(std::optional<std::string> router) { controller_.offerRouter_ = std::move(router); }
  void onRoute(PrimaryRoute route) { controller_.clientRoute_ = std::move(route); }
  void talkTo(std::optional<std::string> router) { controller_.client_ = std::move(router); }
  void serve(std::string placeID) { controller_.placeNow_ = std::move(placeID); }
  void at(std::string placeID) { controller_.here_ = std::move(placeID); }
  void renewing(bool renewing) { controller_.renewing_ = renewing; }
  void reachableAt(std::optional<Date> at) { controller_.lastReachableAt_ = at; }
  void failures(int failures) { controller_.failures_ = failures; }
  void publish() { controller_.publish(); }

  bool watching() const { return controller_.watching_; }
  bool approveNextRouter() const { return controller_.approveNextRouter_; }
  bool userTurnedOff() const { return controller_.userTurnedOff_; }
  int failures() const { return controller_.failures_; }
  bool asleep() const { return controller_.asleep_; }
  const std::string& here() const { return controller_.here_; }
  const std::optional<std::string>& placeNow() const { return controller_.placeNow_; }
  const std::optional<std::string>& offerRouter() const { return controller_.offerRouter_; }
  const std::optional<std::string>& client() const { return controller_.client_; }

 private:
  RemoteAccessController& controller_;
};

namespace test {

// One journal for everything the fakes are asked, so a test sees the order.
using RemoteJournal = std::vector<std::string>;

class RemoteTestServer final : public RemoteAccessServer {
 public:
  explicit RemoteTestServer(std::shared_ptr<RemoteJournal> journal) : journal(std::move(journal)) {}

  void setRemoteAccessCallbacks(Callbacks given) override { callbacks = std::move(given); }
  void startRemoteListener(bool, std::function<void(std::optional<std::uint16_t>)>) override {}
  void stopRemoteListener(bool forget, bool endQRDoor) override {
    stops.emplace_back(forget, endQRDoor);
    journal->push_back("stop listener");
  }
  void setPunchOpen(bool open) override { punchOpen.push_back(open); }
  void setOutsideStatus(OutsideStatus status) override {
    statuses.push_back(status);
    journal->push_back("outside status " + std::to_string(static_cast<int>(status.state)));
  }
  void setPlaces(PlaceList list, std::string interface) override {
    places.emplace_back(std::move(list), std::move(interface));
  }
  std::uint16_t reservedWanPort() override { return 47001; }
  const std::string& hostID() const override { return id; }

  std::shared_ptr<RemoteJournal> journal;
  Callbacks callbacks;
  std::vector<std::pair<bool, bool>> stops;
  std::vector<bool> punchOpen;
  std::vector<OutsideStatus> statuses;
  std::vector<std::pair<PlaceList, std::string>> places;
  std::string id = "0123456789abcdef";
};

// The router mapping: closing can be held, so that a pass stays under way.
class RemoteTestMapping final : public OutsideMapping {
 public:
  RemoteTestMapping(QueueRef queue, std::shared_ptr<RemoteJournal> journal)
      : queue_(std::move(queue)), journal_(std::move(journal)) {}

  Async<> close() override {
    ++closes;
    journal_->push_back("close mapping");
    return closing(queue_, this);
  }
  std::optional<Date> lastMappedAt() const override { return mappedAt; }
  void closeBeforeQuitting() override { ++quitCloses; }

  // Lets every held close end.
  void release() {
    auto waiting = std::exchange(held, {});
    for (auto& done : waiting) done(true);
  }

  bool hold = false;
  int closes = 0;
  int quitCloses = 0;
  std::optional<Date> mappedAt;
  std::vector<std::function<void(bool)>> held;

 private:
  static Async<> closing([[maybe_unused]] QueueRef queue, RemoteTestMapping* self) {
    if (!self->hold) co_return;
    auto start = [self](std::function<void(bool)> done) { self->held.push_back(std::move(done)); };
    co_await untilCalled<bool>(std::move(start));
  }

  QueueRef queue_;
  std::shared_ptr<RemoteJournal> journal_;
};

class RemoteTestPower final : public PowerManagement {
 public:
  explicit RemoteTestPower(std::shared_ptr<RemoteJournal> journal) : journal(std::move(journal)) {}

  HoldResult preventIdleSleep(const std::string&) override {
    journal->push_back("hold sleep");
    holds.insert(++lastHold);
    return lastHold;
  }
  void allowIdleSleep(std::uint32_t hold) override { holds.erase(hold); }
  Activity beginActivity(std::uint64_t, const std::string&) override {
    journal->push_back("begin activity");
    return ++lastActivity;
  }
  void endActivity(Activity) override { journal->push_back("end activity"); }
  void watchPowerSource(SourceHandler handler) override { source = std::move(handler); }
  void stopWatchingPowerSource() override { source = nullptr; }

  std::shared_ptr<RemoteJournal> journal;
  SourceHandler source;
  std::set<std::uint32_t> holds;

 private:
  std::uint32_t lastHold = 0;
  Activity lastActivity = 0;
};

// One controller on a main queue in virtual time, over fakes of everything it drives.
class RemoteAccessFixture : public testing::Test {
 protected:
  static constexpr const char* kRouter = "uuid:router-home";

  template <class F>
  decltype(auto) onMain(F&& work) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      mainQueue->sync(std::forward<F>(work));
      clock->settle();
    } else {
      auto result = mainQueue->sync(std::forward<F>(work));
      clock->settle();
      return result;
    }
  }
  template <class F>
  void withProbe(F&& work) {
    onMain([&] {
      RemoteAccessControllerProbe probe(*controller);
      work(probe);
    });
  }

  void SetUp() override { make(); }

  void TearDown() override {
    mapping->hold = false;
    mapping->release();
    clock->settle();
    onMain([&] { controller.reset(); });
  }

  void make() {
    onMain([&] {
      RemoteAccessController::Services services;
      services.server = server;
      services.mainQueue = mainQueue;
      services.clock = clock;
      services.settings = settings;
      services.mapping = mapping;
      services.power = power;
      services.confirmOpening = [this](std::function<void(bool)> answer) {
        questions.push_back(std::move(answer));
      };
      services.route = [this] { return route; };
      services.subnets = [this](std::string_view interface) {
        return interface == "eth0" ? homeSubnets() : std::vector<LocalSubnet>{};
      };
      controller = RemoteAccessController::make(std::move(services));
      controller->onChange = [this] { ++changes; };
    });
  }

  static std::vector<LocalSubnet> homeSubnets() { return {{{192, 168, 1, 7}, {255, 255, 255, 0}}}; }
  static PrimaryRoute homeRoute() { return {"192.168.1.1", "eth0", "192.168.1.7"}; }
  static PairedDevice phone(std::string id, std::uint8_t keyByte) {
    PairedDevice device;
    device.id = std::move(id);
    device.key = Bytes(32, keyByte);
    return device;
  }

  // The user says yes or no to the oldest open question.
  void answer(bool yes) {
    ASSERT_FALSE(questions.empty()) << "nobody was asked";
    auto question = std::move(questions.front());
    questions.erase(questions.begin());
    onMain([&] { question(yes); });
  }

  // Feature on with one phone paired, the first pass done.
  void switchedOnWithPhone() {
    settings->set(RemoteAccessController::kEnabledKey, true);
    onMain([&] { controller.reset(); });
    make();
    onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  }

  std::size_t count(const std::string& entry) const {
    return static_cast<std::size_t>(std::count(journal->begin(), journal->end(), entry));
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  SerialQueueRef mainQueue =
      SerialQueue::make("remote.main", SerialQueue::QoS::userInitiated, clock);
  TempDir dir;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>(dir / "settings.json");
  std::shared_ptr<RemoteJournal> journal = std::make_shared<RemoteJournal>();
  std::shared_ptr<RemoteTestServer> server = std::make_shared<RemoteTestServer>(journal);
  std::shared_ptr<RemoteTestMapping> mapping =
      std::make_shared<RemoteTestMapping>(mainQueue, journal);
  std::shared_ptr<RemoteTestPower> power = std::make_shared<RemoteTestPower>(journal);
  std::optional<PrimaryRoute> route = homeRoute();
  std::vector<std::function<void(bool)>> questions;
  std::shared_ptr<RemoteAccessController> controller;
  int changes = 0;
  LogCapture log;
};

}  // namespace test
}  // namespace orva
