#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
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

namespace test {

// One journal for everything the fakes are asked, so a test sees the order.
using RemoteJournal = std::vector<std::string>;

class RemoteTestServer final : public RemoteAccessServer {
 public:
  explicit RemoteTestServer(std::shared_ptr<RemoteJournal> journal) : journal(std::move(journal)) {}

  void setRemoteAccessListener(std::weak_ptr<Listener> given) override {
    listener = std::move(given);
  }
  // Answers at once with `listenerPort`, as the server's queue would on the main queue.
  void startRemoteListener(bool newPort,
                           std::function<void(std::optional<std::uint16_t>)> done) override {
    listens.push_back(newPort);
    journal->push_back("start listener");
    done(listenerPort);
  }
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
  // Remote access, held weakly as the real server holds it.
  std::weak_ptr<Listener> listener;
  // The listener, which the test expects to be there still.
  Listener& remoteAccess() {
    auto alive = listener.lock();
    EXPECT_NE(alive, nullptr) << "remote access is gone";
    return *alive;
  }
  std::vector<std::pair<bool, bool>> stops;
  std::vector<bool> listens;
  std::optional<std::uint16_t> listenerPort = 47001;
  std::vector<bool> punchOpen;
  std::vector<OutsideStatus> statuses;
  std::vector<std::pair<PlaceList, std::string>> places;
  std::string id = "0123456789abcdef";
};

// The routers and the mapping through them. Each wait can be held, so that a test changes the
// world while a pass is under way; without scripted answers a router answers UPnP, leads straight
// to the internet and maps the listener's port.
class RemoteTestMapping final : public OutsideMapping {
 public:
  enum class Wait { close, discover, lookUp, open };

  RemoteTestMapping(QueueRef queue, std::shared_ptr<Clock> clock,
                    std::shared_ptr<RemoteJournal> journal)
      : queue_(std::move(queue)), clock_(std::move(clock)), journal_(std::move(journal)) {}

  Async<UPnPClient::Discovery> discover(PrimaryRoute route,
                                        std::map<std::string, std::string> known) override {
    ++discoveries;
    knownAtDiscovery = std::move(known);
    journal_->push_back("discover on " + route.interface);
    return answer(queue_, this, Wait::discover, discovery);
  }
  Async<PortMapper::Result<PortMapper::Lookup>> lookUp(UPnPClient router, PrimaryRoute) override {
    lookedUpAt.push_back(router.gateway().udn);
    journal_->push_back("look up");
    return answer(queue_, this, Wait::lookUp, lookup);
  }
  Async<PortMapper::Result<PortMapper::Port>> open(WayIn way, PortMapper::Listen listen) override {
    journal_->push_back("open");
    return opening(queue_, this, std::move(way), std::move(listen));
  }
  Async<> close() override {
    ++closes;
    journal_->push_back("close mapping");
    return closing(queue_, this);
  }

  std::optional<PortMapper::Mapped> mapped() const override { return current; }
  std::optional<Date> lastMappedAt() const override { return mappedAt; }
  void clearLastMappedAt() override {
    ++ageCleared;
    mappedAt.reset();
  }
  void forgetFrontRouters() override { ++frontForgets; }
  void closeBeforeQuitting() override { ++quitCloses; }

  // Lets every held wait end.
  void release() {
    auto waiting = std::exchange(held, {});
    for (auto& done : waiting) done(true);
  }
  std::size_t heldWaits() const { return held.size(); }

  // A router answering UPnP under that unique device name.
  static UPnPClient routerNamed(const std::string& udn) {
    return UPnPClient(UPnP::Gateway{*net::Url::parse("http://192.168.1.1:5000/ctl"),
                                    "urn:schemas-upnp-org:service:WANIPConnection:1", udn});
  }
  // The way in through the home router alone, to a public address.
  static PortMapper::Lookup wayIn(std::vector<std::string> routers = {"uuid:router-home"},
                                  std::string address = "203.0.113.9") {
    WayIn way;
    for (const auto& udn : routers) {
      way.steps.push_back({routerNamed(udn), "192.168.1.7"});
    }
    way.address = std::move(address);
    return {PortMapper::Lookup::Kind::way, std::move(way)};
  }
  static UPnPClient::Discovery found(const std::string& udn = "uuid:router-home") {
    return {UPnPClient::Discovery::Result::found, routerNamed(udn),
            net::Url::parse("http://192.168.1.1:5000/desc.xml")};
  }

  bool hold = false;     // closing waits
  std::set<Wait> holds;  // the other waits that wait
  UPnPClient::Discovery discovery = found();
  PortMapper::Result<PortMapper::Lookup> lookup = wayIn();
  // None: the listener's port is mapped.
  std::optional<PortMapper::Result<PortMapper::Port>> opened;
  // The listener is asked for a fresh port, as when a router holds its port for another entry.
  bool askNewPort = false;
  int closes = 0;
  int quitCloses = 0;
  int discoveries = 0;
  int ageCleared = 0;
  int frontForgets = 0;
  std::map<std::string, std::string> knownAtDiscovery;
  std::vector<std::string> lookedUpAt;
  std::optional<PortMapper::Mapped> current;
  std::optional<Date> mappedAt;
  std::vector<std::function<void(bool)>> held;

 private:
  static Async<> waitIfHeld([[maybe_unused]] QueueRef queue, RemoteTestMapping* self, Wait wait) {
    if (wait == Wait::close ? !self->hold : !self->holds.contains(wait)) co_return;
    auto start = [self](std::function<void(bool)> done) { self->held.push_back(std::move(done)); };
    co_await untilCalled<bool>(std::move(start));
  }
  template <class T>
  static Async<T> answer(QueueRef queue, RemoteTestMapping* self, Wait wait, T value) {
    co_await waitIfHeld(queue, self, wait);
    co_return value;
  }
  static Async<PortMapper::Result<PortMapper::Port>> opening(QueueRef queue,
                                                             RemoteTestMapping* self, WayIn way,
                                                             PortMapper::Listen listen) {
    co_await waitIfHeld(queue, self, Wait::open);
    if (self->opened) co_return *self->opened;
    auto ask = [listen, newPort = self->askNewPort](
                   std::function<void(std::optional<std::uint16_t>)> done) {
      listen(newPort, std::move(done));
    };
    const auto port = co_await untilCalled<std::optional<std::uint16_t>>(std::move(ask));
    if (port) {
      self->current = PortMapper::Mapped{way.steps, *port};
      self->mappedAt = self->clock_->now();
    }
    co_return port;
  }
  static Async<> closing(QueueRef queue, RemoteTestMapping* self) {
    co_await waitIfHeld(queue, self, Wait::close);
    self->current.reset();
    self->mappedAt.reset();
  }

  QueueRef queue_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<RemoteJournal> journal_;
};

// The network path watch: the test reports paths through it.
class RemoteTestPathWatch final : public net::NetworkPathWatch {
 public:
  explicit RemoteTestPathWatch(std::shared_ptr<int> watches) : watches_(std::move(watches)) {
    ++*watches_;
  }
  ~RemoteTestPathWatch() override { --*watches_; }

 private:
  std::shared_ptr<int> watches_;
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

// Runs `work` on the main queue, then lets the virtual clock run what it started; its result.
template <class F>
decltype(auto) onMainSettled(SerialQueue& mainQueue, ManualClock& clock, F&& work) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    mainQueue.sync(std::forward<F>(work));
    clock.settle();
  } else {
    auto result = mainQueue.sync(std::forward<F>(work));
    clock.settle();
    return result;
  }
}

// One controller on a main queue in virtual time, over fakes of everything it drives.
class RemoteAccessFixture : public testing::Test {
 protected:
  static constexpr const char* kRouter = "uuid:router-home";

  template <class F>
  decltype(auto) onMain(F&& work) {
    return onMainSettled(*mainQueue, *clock, std::forward<F>(work));
  }
  // What each part of the controller holds, read on the main queue.
  template <class F>
  decltype(auto) read(F&& look) {
    return onMain([&] { return look(*controller); });
  }

  void SetUp() override { make(); }

  void TearDown() override {
    mapping->hold = false;
    mapping->holds.clear();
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
      services.route = [this] {
        routeReads.push_back(clock->uptime());
        return route;
      };
      services.subnets = [](std::string_view interface) {
        return interface == "eth0" ? homeSubnets() : std::vector<LocalSubnet>{};
      };
      // Read on the controller's gateway queue while the test waits in settle().
      services.readGateway = [this](const PrimaryRoute&) {
        ++gatewayReads;
        if (mainQueue->isCurrent()) gatewayReadOnMain = true;
        return gateway;
      };
      services.watchPath = [this](net::NetworkPathWatch::Report report) {
        pathReport = std::move(report);
        return std::make_unique<RemoteTestPathWatch>(pathWatches);
      };
      services.texts = &texts;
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

  // A place the user allowed at a router, named or not yet, as the settings keep it; the
  // controller made next finds it. Its id.
  std::string remember(const std::string& routerID, const std::string& name = {},
                       const std::optional<std::string>& gateway = std::nullopt) {
    RememberedPlaces places(RememberedPlaces::Storage::of(settings));
    places.approve(routerID, gateway);
    if (!name.empty()) places.registerPlace(routerID, name);
    for (const auto& place : places.places()) {
      if (place.udn == routerID) return place.id;
    }
    return {};
  }

  // Feature on with one phone paired at a remembered place whose router is not yet online: the
  // first pass fails, and so does each retry until `failures` passes have failed in a row.
  void failingAtHome(int failures) {
    remember(kRouter, "Home");
    mapping->lookup = PortMapper::Lookup{PortMapper::Lookup::Kind::notOnline, {}};
    switchedOnWithPhone();
    for (std::size_t retry = 1; retry < static_cast<std::size_t>(failures); ++retry) {
      passes(RemoteAccessController::kRetries[retry - 1]);
    }
    ASSERT_EQ(read([](auto& c) { return c.control().failures(); }), failures);
  }

  // Feature on with one phone paired, the first pass done.
  void switchedOnWithPhone() {
    settings->set(RemoteAccessController::kEnabledKey, true);
    onMain([&] { controller.reset(); });
    make();
    onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  }

  // The network path as the watch reports it.
  void reportPath(const net::NetworkPath& path) {
    ASSERT_TRUE(pathReport) << "no path watch was started";
    onMain([&] { pathReport(path); });
  }
  static net::NetworkPath wiredPath(std::vector<std::string> gateways = {"192.168.1.1"}) {
    net::NetworkPath path;
    path.status = net::NetworkPath::Status::satisfied;
    path.interfaces = {{"eth0", net::NetworkPath::InterfaceType::wiredEthernet}};
    path.gateways = std::move(gateways);
    return path;
  }
  // Virtual time passes, and what it makes due runs.
  void passes(Duration elapsed) {
    clock->advance(elapsed);
    clock->settle();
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
      std::make_shared<RemoteTestMapping>(mainQueue, clock, journal);
  std::shared_ptr<RemoteTestPower> power = std::make_shared<RemoteTestPower>(journal);
  std::optional<PrimaryRoute> route = homeRoute();
  std::vector<Uptime> routeReads;  // when the route was read: once per pass, and on path reports
  RemoteAccessController::GatewayReading gateway;
  std::atomic<int> gatewayReads = 0;
  std::atomic<bool> gatewayReadOnMain = false;
  net::NetworkPathWatch::Report pathReport;
  std::shared_ptr<int> pathWatches = std::make_shared<int>(0);
  Texts texts;
  std::vector<std::function<void(bool)>> questions;
  std::shared_ptr<RemoteAccessController> controller;
  int changes = 0;
  LogCapture log;
};

}  // namespace test
}  // namespace orva
