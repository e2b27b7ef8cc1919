#pragma once
// A desktop whose screen can be fitted to a phone, in virtual time: simulated displays with a
// built-in panel of 1512×982 points at 2× as the main display, the real screen fitter over them on
// a queue of its own, and a session environment whose display catalog, capture and input read
// that same simulated arrangement, so that what the fitter changes is what the session streams.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/host_session.h"
#include "fake_input_events.h"
#include "platform/dispatch/serial_queue.h"
#include "simulated_display_services.h"
#include "support/manual_clock.h"

namespace orva::test {

// Sleep and wake as the test sends them.
class SentPowerEvents final : public PowerEvents {
 public:
  void start(Handler handler) override;
  void send(Kind kind, Uptime stamp);

 private:
  std::mutex lock_;
  Handler handler_;
};

class FitDesktop {
 public:
  using Sim = SimulatedDisplayServices;

  static constexpr std::uint32_t kPanel = 1;
  static constexpr const char* kPanelName = "Built-in Retina Display";
  // A monitor beside the panel, for the tests that stream another display.
  static constexpr std::uint32_t kSide = 2;
  static constexpr const char* kSideName = "DELL U2720Q";
  // The panel's mode ids: 1512×982 at 2× (the one in use), and smaller ones to change to.
  static constexpr std::uint32_t kPanelMode = 10;
  static constexpr std::uint32_t kSmallerPanelMode = 12;   // 1280×800
  static constexpr std::uint32_t kSmallestPanelMode = 13;  // 1024×640

  FitDesktop(std::shared_ptr<ManualClock> clock, SerialQueueRef mainQueue,
             std::shared_ptr<NotificationBus> bus);
  ~FitDesktop();
  FitDesktop(const FitDesktop&) = delete;
  FitDesktop& operator=(const FitDesktop&) = delete;

  // Everything a session needs of this desktop, the fitter included.
  HostSession::Environment environment();
  // The catalog a session loads now.
  DisplayCatalog::LoadResult catalog() { return knobs_->catalog(*services); }

  // --- what the test changes ---
  void addSideMonitor();
  // The next `loads` catalogs do not list virtual displays yet.
  void hideVirtualDisplays(int loads);
  // Screens whose capture cannot be opened.
  void refuseScreens(std::function<bool(const ScreenSource::Request&)> refuse);
  // The next `looks` find the main display asleep.
  void sleepFor(int looks);
  // Where the desktop's pointer is, as the session's cursor poll reads it.
  void pointAt(InputInjector::Point point);
  // Changes made through a display transaction, as the user's display settings would.
  void moveDisplay(std::uint32_t display, std::int32_t x, std::int32_t y);
  void setMode(std::uint32_t display, std::uint32_t mode);

  // --- what it saw ---
  // The areas of the screens opened for capture, in order.
  std::vector<CaptureDisplay::Area> screensOpened();
  std::vector<std::uint32_t> virtualDisplays() const { return services->virtualDisplays(); }

  const std::shared_ptr<ManualClock> clock;
  const SerialQueueRef mainQueue;
  const std::shared_ptr<NotificationBus> bus;
  const SerialQueueRef fitterQueue;
  const std::shared_ptr<Sim> services;
  const std::shared_ptr<DisplayWatch> watch;
  const std::shared_ptr<SentPowerEvents> power = std::make_shared<SentPowerEvents>();
  const std::shared_ptr<ScreenFitter> fitter;
  // The desktop's input, as the session's injector posts it; read on the session queue.
  const std::shared_ptr<FakeInputEvents> inputEvents = std::make_shared<FakeInputEvents>();

 private:
  // What the test arranges and what the sessions saw; shared with the sessions' parts, which may
  // outlive the desktop by a queue turn.
  struct Knobs {
    DisplayCatalog::LoadResult catalog(DisplayServices& services);
    static std::shared_ptr<StreamPipeline> makePipeline(const std::shared_ptr<Knobs>& knobs,
                                                        std::shared_ptr<Clock> clock);

    std::mutex lock;
    int hiddenLoads = 0;
    int asleepLooks = 0;
    InputInjector::Point pointer{10, 10};
    std::function<bool(const ScreenSource::Request&)> refuse;
    std::vector<CaptureDisplay::Area> opened;
  };

  const std::shared_ptr<Knobs> knobs_ = std::make_shared<Knobs>();
};

}  // namespace orva::test
