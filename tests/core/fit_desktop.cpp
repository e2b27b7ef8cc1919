#include "fit_desktop.h"
#include "core/parts_desktop.h"

#include <algorithm>

#include "displays/virtual_display.h"
#include "idle_stream.h"

namespace orva::test {

void SentPowerEvents::start(Handler handler) {
  std::lock_guard guard(lock_);
  handler_ = std::move(handler);
}

void SentPowerEvents::send(Kind kind, Uptime stamp) {
  Handler handler;
  {
    std::lock_guard guard(lock_);
    handler = handler_;
  }
  if (handler) handler(kind, stamp);
}

FitDesktop::FitDesktop(std::shared_ptr<ManualClock> clock, SerialQueueRef mainQueue,
                       std::shared_ptr<NotificationBus> bus)
    : clock(clock),
      mainQueue(mainQueue),
      bus(bus),
      fitterQueue(SerialQueue::make("qba.screenfit", SerialQueue::QoS::userInitiated, clock)),
      services(std::make_shared<Sim>(mainQueue)),
      watch(DisplayWatch::make(mainQueue, bus, services)),
      fitter(ScreenFitter::make({
          .queue = fitterQueue,
          .displayQueue = mainQueue,
          .displays = services,
          .bus = bus,
          .displayWatch = watch,
          .power = power,
          .sleepDelay = nullptr,
          .scope = ScreenFitter::Scope::mainOnly,
      })) {
  services->addMonitor(
      {.id = kPanel,
       .bounds = {0, 0, 1512, 982},
       .modes = {Sim::hiDPIMode(kPanelMode, 1512, 982), Sim::mode(11, 1512, 982),
                 Sim::mode(kSmallerPanelMode, 1280, 800), Sim::mode(kSmallestPanelMode, 1024, 640)},
       .mode = Sim::hiDPIMode(kPanelMode, 1512, 982),
       .name = kPanelName});
  services->setMain(kPanel);
  // The injector keeps the pointer on the X screen, which holds every display of these tests.
  inputEvents->bounds = x11::ScreenRect{0, 0, 10'000, 4'000};
  clock->settle();
}

FitDesktop::~FitDesktop() {
  // A put-back's pauses and an owner's grace run out, so no change of the fitter outlives the
  // test holding the displays.
  clock->advance(std::chrono::minutes(10));
  clock->settle();
}

void FitDesktop::addSideMonitor() {
  services->addMonitor({.id = kSide,
                        .bounds = {1512, 0, 1920, 1080},
                        .modes = {Sim::mode(20, 1920, 1080)},
                        .mode = Sim::mode(20, 1920, 1080),
                        .name = kSideName});
  clock->settle();
}

HostSession::Environment FitDesktop::environment() {
  HostSession::Environment made;
  made.clock = clock;
  made.mainQueue = mainQueue;
  made.bus = bus;
  made.displayWatch = watch;
  made.screenFitter = fitter;
  auto& parts = PartsDesktop::in(made);
  parts.displayProbes = DisplayWake::Probes{
      .load = [knobs = knobs_, services = services] { return knobs->catalog(*services); },
      .mainAsleep =
          [knobs = knobs_] {
            std::lock_guard guard(knobs->lock);
            if (knobs->asleepLooks == 0) return false;
            --knobs->asleepLooks;
            return true;
          },
      .captureAllowed = [] { return true; },
  };
  parts.makePipeline = [knobs = knobs_, clock = clock] {
    return Knobs::makePipeline(knobs, clock);
  };
  parts.makeInjector = [events = inputEvents, clock = clock] {
    return std::make_shared<InputInjector>(events, clock);
  };
  parts.makePointerLocation = [knobs = knobs_] {
    return SessionEnvironment::PointerLocation([knobs]() -> std::optional<InputInjector::Point> {
      std::lock_guard guard(knobs->lock);
      return knobs->pointer;
    });
  };
  return made;
}

// Every online display as capture lists it: its frame on the desktop, in points, and its mode's
// pixels; the phone sees the names the displays give.
DisplayCatalog::LoadResult FitDesktop::Knobs::catalog(DisplayServices& services) {
  bool hideVirtual = false;
  {
    std::lock_guard guard(lock);
    if (hiddenLoads > 0) {
      hideVirtual = true;
      --hiddenLoads;
    }
  }
  const auto layout = services.layout();
  if (!layout) return DisplayCatalog::LoadError{"the displays could not be read"};
  std::vector<CaptureDisplay> content;
  std::map<std::uint32_t, std::string> names;
  for (const auto& display : layout->displays) {
    if (hideVirtual && display.vendor == VirtualDisplay::vendorID()) continue;
    std::optional<std::pair<double, double>> pixels;
    if (display.mode) {
      pixels = std::pair{static_cast<double>(display.mode->pixelWidth),
                         static_cast<double>(display.mode->pixelHeight)};
    }
    content.push_back({
        .id = display.id,
        .widthPt = display.bounds.width,
        .heightPt = display.bounds.height,
        .modePixels = pixels,
        .area = {static_cast<std::int32_t>(display.bounds.x),
                 static_cast<std::int32_t>(display.bounds.y),
                 static_cast<std::uint32_t>(display.bounds.width),
                 static_cast<std::uint32_t>(display.bounds.height)},
    });
    names[display.id] = display.name;
  }
  return DisplayCatalog::build(content, names, layout->mainID);
}

std::shared_ptr<StreamPipeline> FitDesktop::Knobs::makePipeline(const std::shared_ptr<Knobs>& knobs,
                                                                std::shared_ptr<Clock> clock) {
  StreamPipeline::Components components;
  components.clock = std::move(clock);
  components.openScreen =
      [knobs](const ScreenSource::Request& request) -> ScreenSource::OpenResult {
    std::lock_guard guard(knobs->lock);
    knobs->opened.push_back(request.area);
    if (knobs->refuse && knobs->refuse(request)) {
      return ScreenSource::Failure{.lasting = true, .description = "this screen cannot be read"};
    }
    return std::make_unique<StillScreen>();
  };
  components.openEncoder = [](const video::SessionSpec&) -> video::OpenResult {
    return std::make_unique<IdleEncoder>();
  };
  return StreamPipeline::make(std::move(components));
}

void FitDesktop::hideVirtualDisplays(int loads) {
  std::lock_guard guard(knobs_->lock);
  knobs_->hiddenLoads = loads;
}

void FitDesktop::refuseScreens(std::function<bool(const ScreenSource::Request&)> refuse) {
  std::lock_guard guard(knobs_->lock);
  knobs_->refuse = std::move(refuse);
}

void FitDesktop::sleepFor(int looks) {
  std::lock_guard guard(knobs_->lock);
  knobs_->asleepLooks = looks;
}

void FitDesktop::pointAt(InputInjector::Point point) {
  std::lock_guard guard(knobs_->lock);
  knobs_->pointer = point;
}

void FitDesktop::moveDisplay(std::uint32_t display, std::int32_t x, std::int32_t y) {
  auto begun = services->beginConfiguration();
  auto& transaction = std::get<std::unique_ptr<DisplayServices::Transaction>>(begun);
  transaction->setOrigin(display, x, y);
  transaction->complete();
  clock->settle();
}

void FitDesktop::setMode(std::uint32_t display, std::uint32_t mode) {
  auto begun = services->beginConfiguration();
  auto& transaction = std::get<std::unique_ptr<DisplayServices::Transaction>>(begun);
  transaction->setMode(display, mode);
  transaction->complete();
  clock->settle();
}

std::vector<CaptureDisplay::Area> FitDesktop::screensOpened() {
  std::lock_guard guard(knobs_->lock);
  return knobs_->opened;
}

}  // namespace orva::test
