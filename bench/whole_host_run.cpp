#include "whole_host_run.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "app/desktop_screen_fit.h"
#include "app/desktop_session.h"
#include "core/host_server.h"
#include "displays/randr_display_events.h"
#include "phone/host_on_loopback.h"
#include "phone/test_phone.h"
#include "platform/bus/bus_watcher.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/log_sink.h"
#include "platform/net/loopback.h"
#include "platform/power/logind_power_events.h"
#include "platform/settings/settings.h"
#include "scrolling_window_drawer.h"
#include "support/temp_dir.h"

namespace orva::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kPassword = "STRM-2345";
constexpr auto kWait = 10s;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// When the host wrote the log lines that mark the steps of a stream's start.
class Milestones final : public LogSink {
 public:
  void write(const LogRecord& record) override {
    const auto now = Clock::now();
    const auto startsWith = [&](std::string_view text) {
      return record.message.rfind(text, 0) == 0;
    };
    std::lock_guard guard(lock_);
    if (record.category == LogCategory::session && startsWith("client hello")) {
      judged_ = now;
    } else if (record.category == LogCategory::encoder && startsWith("encoder ")) {
      encoderMade_ = now;
    } else if (record.category == LogCategory::pipeline && startsWith("capture started")) {
      captureStarted_ = now;
    }
  }

  void forget() {
    std::lock_guard guard(lock_);
    judged_ = encoderMade_ = captureStarted_ = std::nullopt;
  }

  // In milliseconds after `from`; NAN for a line not written since forget().
  void fill(WholeHostRun::Login& login, Clock::time_point from) const {
    std::lock_guard guard(lock_);
    const auto after = [&](const std::optional<Clock::time_point>& at) {
      return at ? millisecondsBetween(from, *at) : NAN;
    };
    login.judged = after(judged_);
    login.encoderMade = after(encoderMade_);
    login.captureStarted = after(captureStarted_);
  }

 private:
  mutable std::mutex lock_;
  std::optional<Clock::time_point> judged_, encoderMade_, captureStarted_;
};

std::size_t videoFramesOf(const phone::TestPhone& phone) {
  std::size_t count = 0;
  for (const auto& message : phone.messages()) {
    count += std::holds_alternative<host::VideoFrameMessage>(message) ? 1 : 0;
  }
  return count;
}

}  // namespace

// The server, set up as the application's entry sets it up for a local-network phone.
class WholeHostRun::Host {
 public:
  explicit Host(bool withScreenFit) : attachment_(milestones_), withScreenFit_(withScreenFit) {}

  ~Host() {
    phone_.reset();
    // The server's queues hold it weakly; a report already running holds it until it is done.
    std::weak_ptr<HostServer> gone = server_;
    server_.reset();
    const auto giveUp = Clock::now() + kWait;
    while (!gone.expired() && Clock::now() < giveUp) std::this_thread::sleep_for(1ms);
  }

  std::string start() {
    settings_->set("listenPort", test::unusedLoopbackPort());
    auto services = phone::hostOnLoopback(mainQueue_, settings_, "bench");
    services.session = DesktopSession::environment(systemClock());
    if (withScreenFit_) {
      services.session.mainQueue = mainQueue_;
      services.session.bus = NotificationBus::make(mainQueue_);
      services.session.displayWatch = DisplayWatch::make(mainQueue_, services.session.bus,
                                                         std::make_shared<RandrDisplayEvents>());
      // Sleep and wake as logind tells them, over a system bus connection of the run's own.
      auto systemBus = std::make_shared<BusWatcher>(
          SerialQueue::make("bench.system-bus", SerialQueue::QoS::utility),
          BusWatcher::Options{.bus = BusWatcher::Bus::system, .logCategory = LogCategory::power});
      screenFit_ = DesktopScreenFit::open(
          {mainQueue_, services.session.bus, services.session.displayWatch,
           std::make_shared<LogindPowerEvents>(
               systemBus, SerialQueue::make("bench.power", SerialQueue::QoS::utility))});
      services.session.screenFitter = screenFit_->fitter();
      if (!services.session.screenFitter) return "no screen fit on this display";
    }
    server_ = HostServer::make(std::move(services));
    server_->setObserver(ports_);
    server_->start(kPassword, PairedDeviceStore::Loaded{});
    const auto bound = ports_->take();
    if (!bound) return "the host did not listen";
    port_ = *bound;
    return pair();
  }

  // A new phone, logged in as the app logs in with the key it was granted.
  WholeHostRun::Login login(VideoCodec codec) {
    phone_.reset();
    WholeHostRun::Login login;
    auto phone = std::make_unique<phone::TestPhone>();
    if (const auto connected = phone->connect(port_, granted_); !connected.ok()) {
      login.failure = "the phone could not connect: " + connected.description();
      return login;
    }
    phone->acknowledgeFrames(true);
    milestones_->forget();
    const auto hello = Clock::now();
    if (!phone->sendHello(
            {.deviceName = "bench", .quality = StreamQuality::high, .fps = 60, .codec = codec})) {
      login.failure = "the hello did not go out";
      return login;
    }
    const auto arrived = [&](auto waited) {
      return waited ? millisecondsBetween(hello, Clock::now()) : NAN;
    };
    login.welcome = arrived(phone->waitFor<host::Welcome>(kWait));
    login.streamInfo = arrived(phone->waitFor<StreamInfoMessage>(kWait));
    login.firstFrame = arrived(phone->waitFor<host::VideoFrameMessage>(kWait));
    milestones_->fill(login, hello);
    if (std::isnan(login.firstFrame)) login.failure = "no picture came";
    phone_ = std::move(phone);
    return login;
  }

  phone::TestPhone* phone() { return phone_.get(); }
  void leave() { phone_.reset(); }

 private:
  std::string pair() {
    phone::TestPhone pairing;
    const auto key = phone::Credentials::passwordKey(phone::cachedPasswordKey(kPassword));
    if (const auto connected = pairing.connect(port_, key); !connected.ok()) {
      return "pairing could not connect: " + connected.description();
    }
    if (!pairing.sendHello({.deviceName = "bench"}) || !pairing.waitFor<host::Paired>(kWait)) {
      return "the phone was not paired";
    }
    const auto granted = pairing.grantedKey();
    if (!granted) return "the phone was granted no key";
    granted_ = *granted;
    // The pairing phone's session may still be starting its stream: it ends before any login.
    std::this_thread::sleep_for(1s);
    return {};
  }

  std::shared_ptr<Milestones> milestones_ = std::make_shared<Milestones>();
  LogRouting::Attachment attachment_;
  SerialQueueRef mainQueue_ = SerialQueue::make("qba.main");
  test::TempDir dir_;
  std::shared_ptr<Settings> settings_ = std::make_shared<Settings>(dir_ / "settings.json");
  // The ports the local listener becomes ready on.
  class ListeningPorts final : public HostServer::Observer {
   public:
    void statusReported(const std::string&, std::optional<std::uint16_t> port) override {
      if (port) inbox.push(*port);
    }
    std::optional<std::uint16_t> take() { return inbox.take(); }
    test::Inbox<std::uint16_t> inbox;
  };
  const std::shared_ptr<ListeningPorts> ports_ = std::make_shared<ListeningPorts>();
  HostServerRef server_;
  std::uint16_t port_ = 0;
  phone::Credentials granted_;
  std::unique_ptr<phone::TestPhone> phone_;
  const bool withScreenFit_;
  std::shared_ptr<DesktopScreenFit> screenFit_;
};

WholeHostRun::WholeHostRun(const std::string& displayName, pid_t xServer, bool withScreenFit)
    : host_(std::make_unique<Host>(withScreenFit)), xServer_(xServer) {
  if (displayName.empty()) {
    failure_ = "no display";
    return;
  }
  failure_ = host_->start();
}

WholeHostRun::~WholeHostRun() = default;

WholeHostRun::Login WholeHostRun::login(VideoCodec codec) {
  if (!failure_.empty()) return Login{.failure = failure_};
  return host_->login(codec);
}

WholeHostRun::Still WholeHostRun::stillScreen(ScrollingWindowDrawer& drawer,
                                              std::chrono::milliseconds settle,
                                              std::chrono::seconds measured) {
  Still still;
  auto* phone = host_->phone();
  if (!phone) {
    still.failure = failure_.empty() ? "no phone watching" : failure_;
    return still;
  }
  drawer.pause(true);
  std::this_thread::sleep_for(settle);
  const std::size_t framesBefore = videoFramesOf(*phone);
  const auto before = CpuUse::ofThisProcess();
  const double serverBefore = CpuUse::secondsOf(xServer_).value_or(0);
  const auto from = Clock::now();
  std::this_thread::sleep_for(measured);
  const auto after = CpuUse::ofThisProcess();
  const double serverAfter = CpuUse::secondsOf(xServer_).value_or(0);
  still.seconds = std::chrono::duration<double>(Clock::now() - from).count();
  still.frames = static_cast<std::int64_t>(videoFramesOf(*phone) - framesBefore);
  drawer.pause(false);

  const auto spent = after.since(before);
  still.hostCores = spent.host / still.seconds;
  still.xServerCores = (serverAfter - serverBefore) / still.seconds;
  for (const auto& thread : spent.threads) {
    if (thread.name.rfind(CpuUse::kBenchPrefix, 0) != 0) still.threads.push_back(thread);
  }
  return still;
}

void WholeHostRun::leave() { host_->leave(); }

double WholeHostRun::fitRound(std::optional<std::pair<std::uint16_t, std::uint16_t>> phoneShape,
                              std::uint16_t width, std::uint16_t height) {
  auto* phone = host_->phone();
  if (!phone) return NAN;
  std::size_t seen = phone->messageCount();
  const auto asked = Clock::now();
  const FitRequest request{.on = phoneShape.has_value(),
                           .width = phoneShape ? phoneShape->first : std::uint16_t{0},
                           .height = phoneShape ? phoneShape->second : std::uint16_t{0}};
  if (!phone->send(request)) return NAN;
  bool started = false;
  const auto giveUp = asked + kWait;
  while (Clock::now() < giveUp) {
    const auto arrived = phone->messagesFrom(seen);
    seen += arrived.size();
    for (const auto& message : arrived) {
      if (const auto* info = std::get_if<StreamInfoMessage>(&message)) {
        started = info->width == width && info->height == height;
      }
      const auto* frame = std::get_if<host::VideoFrameMessage>(&message);
      if (started && frame && !frame->parameterSets.empty()) {
        return millisecondsBetween(asked, Clock::now());
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  return NAN;
}

}  // namespace orva::bench
