#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>

#include "app/desktop_actions.h"
#include "app/desktop_screen_fit.h"
#include "app/desktop_session.h"
#include "app/desktop_sound.h"
#include "app/move_offer_parts.h"
#include "app/qt_move_alert.h"
#include "app/remote_access_parts.h"
#include "app/rename_parts.h"
#include "app/update_steps.h"
#include "app/update_watch_machine.h"
#include "core/host_controller.h"
#include "core/host_session.h"
#include "core/wan_port.h"
#include "displays/display_watch.h"
#include "displays/randr_display_events.h"
#include "install/app_move_offering.h"
#include "install/app_mover.h"
#include "install/app_renamer.h"
#include "install/app_updater.h"
#include "install/bundle_info.h"
#include "install/instance_guard.h"
#include "install/launch_at_login.h"
#include "install/own_signing_level.h"
#include "install/permissions.h"
#include "install/running_bundle.h"
#include "install/update_installer.h"
#include "install/update_watch.h"
#include "media/mac_speaker_mute.h"
#include "nat/network_info.h"
#include "nat/primary_route.h"
#include "panel/log_export/mac_log_export.h"
#include "panel/model/address_kinds.h"
#include "panel/tray/live_host_menu.h"
#include "panel/tray/qt_translations.h"
#include "platform/allocator_tuning.h"
#include "platform/appearance/desktop_color_scheme.h"
#include "platform/bus/bus_watcher.h"
#include "platform/clipboard/qt_pasteboard.h"
#include "platform/dispatch/qt_main_queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/logger.h"
#include "platform/mdns/avahi_browser_factory.h"
#include "platform/mdns/avahi_host_name.h"
#include "platform/mdns/avahi_publisher_factory.h"
#include "platform/mdns/computer_name.h"
#include "platform/net/tls_psk_listener.h"
#include "platform/power/desktop_sleep_blocker.h"
#include "platform/power/logind_power_events.h"
#include "platform/power/shared_power_events.h"
#include "platform/process/broken_pipes.h"
#include "platform/process/own_executable.h"
#include "platform/process/termination_signals.h"
#include "platform/settings/settings.h"
#include "platform/x11/desktop_access.h"
#include "protocol/host_password_store.h"
#include "protocol/paired_device_store.h"

namespace {

using namespace orva;

const Logger kLog(LogCategory::app);

// How long quitting waits for the speakers to come back (moving a few streams takes milliseconds),
// for the router entries to go, for the display layout to be put back, and then for the event loop
// to let the controller go: the process ends within 3.5 s of the signal, whatever hangs.
constexpr std::chrono::milliseconds kSpeakerPatience{1000};
constexpr std::chrono::milliseconds kControllerPatience{200};
// The router entries are removed within 1.5 s however many routers carry them.
constexpr std::chrono::milliseconds kRouterPatience{1600};
// The user's display layout is put back in one transaction, which takes well under a second.
constexpr std::chrono::milliseconds kScreenPatience{700};
static_assert(kSpeakerPatience + kRouterPatience + kScreenPatience + kControllerPatience <=
              std::chrono::milliseconds{3500});

// A copy that runs from a download offers once to move into place; true when it is about to quit
// for the move. The controller asks for missing permissions only when it is not.
bool offerMoveIntoPlace(Settings& settings) {
  QtMoveAlert alert;
  return AppMoveOffering::offerIfNeeded(settings, alert,
                                        MoveOfferParts::thisMachine(
                                            [](std::chrono::milliseconds slice) {
                                              QEventLoop wait;
                                              QTimer::singleShot(slice, &wait, &QEventLoop::quit);
                                              wait.exec();
                                            },
                                            [] { TerminationSignals::quit(); }));
}

HostController::Services controllerServices(
    const std::shared_ptr<Settings>& settings, const QueueRef& mainQueue,
    const MacSpeakerMuteRef& speakers, const std::shared_ptr<audio::CaptureTarget>& sound,
    const std::shared_ptr<AppUpdater>& updater, const std::shared_ptr<Pasteboard>& pasteboard,
    const std::filesystem::path& program, const std::shared_ptr<mdns::AvahiHostName>& hostName,
    const std::shared_ptr<NotificationBus>& bus, const std::shared_ptr<DisplayWatch>& displayWatch,
    const std::shared_ptr<DesktopScreenFit>& screenFit, const RemoteAccessParts& remoteAccess) {
  HostController::Services services;
  services.mainQueue = mainQueue;
  services.settings = settings;
  // The password and the paired phones are kept in the user's keyring.
  services.loadPassword = HostPasswordStore::load;
  services.savePassword = HostPasswordStore::save;
  services.loadDevices = PairedDeviceStore::load;
  services.browsers = std::make_shared<mdns::AvahiBrowserFactory>();
  services.speakers = speakers;
  services.updater = updater;
  services.server.listeners =
      std::make_shared<net::TlsPskListenerFactory>(std::make_shared<mdns::AvahiPublisherFactory>());
  services.server.macUpdatesItself = [updater] { return updater->updatesItself(); };
  services.server.computerName = [] { return mdns::ComputerName::current(); };
  services.server.localSubnets = [] { return NetworkInfo::localSubnets(); };
  services.server.interfaceSubnets = [](const std::string& interface) {
    return NetworkInfo::localSubnets(interface);
  };
  services.server.random16 = WanPort::systemRandom16;
  services.server.saveDevices = PairedDeviceStore::save;
  services.server.session =
      DesktopSession::environment(systemClock(), DesktopSound::captureMaker(sound));
  services.server.session.speakers = speakers;
  services.server.session.mainQueue = mainQueue;
  services.bus = bus;
  services.server.session.bus = bus;
  services.server.session.displayWatch = displayWatch;
  // The panel's "put the screen back" reaches the same fitter through the controller.
  services.server.session.screenFitter = screenFit->fitter();
  services.server.session.pasteboard = pasteboard;
  services.server.session.displaySleep = std::make_shared<DesktopSleepBlocker>();
  services.pasteboard = pasteboard;
  services.environment.ipv4Addresses = [] { return NetworkInfo::ipv4Addresses(); };
  services.environment.ipv4Interfaces = [] { return NetworkInfo::ipv4Interfaces(); };
  services.environment.primaryInterface = []() -> std::optional<std::string> {
    if (auto route = PrimaryRoute::current()) return route->interface;
    return std::nullopt;
  };
  services.environment.localHostName = [hostName] { return hostName->current(); };
  services.environment.screenRecordingAllowed = Permissions::screenCaptureAllowed;
  services.environment.accessibilityTrusted = Permissions::accessibilityTrusted;
  services.environment.openPrivacyPane = Permissions::openPrivacyPane;
  services.environment.offerMove = [settings] { return offerMoveIntoPlace(*settings); };
  services.environment.loginItemEnabled = LaunchAtLogin::enabled;
  services.environment.setLoginItem = LaunchAtLogin::set;
  services.environment.applicationPath = program.string();
  remoteAccess.addTo(services);
  return services;
}

std::filesystem::path resourcesFolder(const std::filesystem::path& program) {
  return program.parent_path() / "resources";
}

std::shared_ptr<MacLogExport> logExport(const QueueRef& mainQueue,
                                        const std::shared_ptr<Pasteboard>& pasteboard,
                                        const std::weak_ptr<HostController>& controller) {
  return std::make_shared<MacLogExport>(MacLogExport::Parts{
      .main = mainQueue,
      .reading = SerialQueue::make("qba.log-export", SerialQueue::QoS::utility),
      .pasteboard = pasteboard,
      .store = LogStoreReader::forThisMachine(),
      .appTitle = UpdateInstaller::currentTitle(),
      .currentPassword =
          [controller] {
            auto alive = controller.lock();
            return alive ? alive->password() : std::string();
          },
  });
}

}  // namespace

int main(int argc, char** argv) {
  // The update watcher is this same program started with other arguments: it ends the process
  // itself, before settings, Qt and the X check.
  UpdateWatch::runIfRequested(argc, argv, UpdateWatchMachine::thisMachine);
  // One copy serves the phone: a second one leaves here, before anything else is set up.
  InstanceGuard::exitIfSecondInstance();
  tuneAllocatorForLargeBuffers();  // before any thread allocates
  // A phone that vanishes mid-write must not end the host; X and socket writes report it instead.
  ignoreBrokenPipes();
  // Before any thread starts, so that every thread inherits the blocked signals.
  TerminationSignals::block();

  // Launch arguments override settings for this run; the update feed is taken from them alone.
  const auto arguments = ArgumentDomain::parse(argc, argv);
  auto settings = std::make_shared<Settings>(Settings::defaultFile(), arguments);
  kLog.notice("host starting: settings={}", settings->file().string());
  // A copy that a move put here clears the move's record and takes over the login item.
  AppMover::finishPreviousMove(*settings);
  // A copy under the older folder name takes the current one, or gives way to the copy beside it.
  AppRenamer::tidyIfNeeded(*settings, RenameParts::thisMachine());
  // Without its X display the host has nothing to share (and Qt would end the process).
  if (!x11::DesktopAccess::canCapture()) {
    kLog.error("cannot reach the X display (DISPLAY): nothing to share, not starting");
    return 1;
  }

  // The main queue is the Qt event loop, which also answers other programs' clipboard requests.
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  installQtTranslations(Texts::shared());
  auto mainQueue = QtMainQueue::make("qba.main");
  // Empty when the kernel's record of it cannot be read.
  const auto program = ownExecutable().value_or(std::filesystem::path{});
  // The speakers say where the sound plays; the phone's captures record it there.
  auto sound = DesktopSound::captureTarget();
  auto speakers = MacSpeakerMute::make(settings, DesktopSound::soundServer(), mainQueue, sound);
  // The feed comes from the launch arguments only, never the settings file, else the bundle.
  const auto bundle = RunningBundle::folder();
  auto updater = std::make_shared<AppUpdater>(
      settings, bundle, OwnSigningLevel::developerID(), mainQueue,
      AppUpdater::Feeds{.argument = arguments.value("update.feedURL"),
                        .builtIn = bundle ? BundleInfo::of(*bundle).updateFeedURL : std::nullopt},
      UpdateSteps::thisMachine(settings, bundle, [] { TerminationSignals::quit(); }));
  auto pasteboard = std::make_shared<QtPasteboard>();
  // A new local network name (the mDNS daemon renamed the host) reaches the pairing link.
  auto controllerBox = std::make_shared<std::weak_ptr<HostController>>();
  auto hostName = std::make_shared<mdns::AvahiHostName>([mainQueue, controllerBox] {
    mainQueue->async([controllerBox] {
      if (auto held = controllerBox->lock()) held->refreshEnvironment();
    });
  });
  // One connection to the session bus: the desktop's look and its suspend inhibitions.
  auto sessionBus =
      std::make_shared<BusWatcher>(SerialQueue::make("qba.session-bus"), BusWatcher::Options{});
  // One connection to the system bus and one subscription to logind's sleep and wake, shared by
  // screen fit and access from outside.
  auto systemBus = std::make_shared<BusWatcher>(
      SerialQueue::make("qba.system-bus", SerialQueue::QoS::utility),
      BusWatcher::Options{.bus = BusWatcher::Bus::system, .logCategory = LogCategory::power});
  auto sleepAndWake = SharedPowerEvents::make(std::make_unique<LogindPowerEvents>(
      systemBus, SerialQueue::make("qba.power", SerialQueue::QoS::utility)));
  auto bus = NotificationBus::make(mainQueue);
  auto displayWatch = DisplayWatch::make(mainQueue, bus, std::make_shared<RandrDisplayEvents>());
  // Before the server listens: opening it puts back a layout an earlier run left changed.
  auto screenFit = DesktopScreenFit::open({mainQueue, bus, displayWatch, sleepAndWake->listener()});
  const RemoteAccessParts remoteAccess{
      .mainQueue = mainQueue,
      .settings = settings,
      .systemBus = systemBus,
      .sessionBus = sessionBus,
      .sleepAndWake = sleepAndWake->listener(),
  };
  HostControllerRef controller = HostController::make(
      controllerServices(settings, mainQueue, speakers, sound, updater, pasteboard, program,
                         hostName, bus, displayWatch, screenFit, remoteAccess));
  *controllerBox = controller;

  auto menu = std::make_unique<LiveHostMenu>(LiveHostMenu::Parts{
      .controller = controller,
      .updater = updater,
      .settings = settings,
      .mainQueue = mainQueue,
      .iconArtwork = iconFolderLoader(resourcesFolder(program) / "icons"),
      .desktop = desktopActions(*settings, logExport(mainQueue, pasteboard, controller)),
      .machine = AddressKinds::thisMachine(),
  });
  // The panel and the tray icon follow the desktop's light or dark look.
  DesktopColorScheme colorScheme(sessionBus, mainQueue);
  colorScheme.setChangeHandler([&menu](ColorScheme scheme) {
    if (menu) menu->schemeChanged(scheme);  // gone once quitting has begun
  });
  colorScheme.start();

  // The termination signals are taken off the event loop, which must go on running while the
  // desktop is put back. Will-terminate: the speakers come back before anything else goes; the
  // controller is let go on the main queue, unless the event loop is stuck.
  TerminationSignals::handOver({
      {.name = "speakers",
       .patience = kSpeakerPatience,
       .run =
           [speakers] {
             if (!speakers->quit(kSpeakerPatience)) {
               kLog.error("the speakers did not come back in time");
             }
           }},
      {.name = "router entries",
       .patience = kRouterPatience,
       .run =
           [&] {
             mainQueue->sync([&] {
               if (controller) controller->remote()->closeBeforeQuitting();
             });
           }},
      {.name = "screen",
       .patience = kScreenPatience,
       .run = [screenFit] { screenFit->putBackForQuit(); }},
      {.name = "controller",
       .patience = kControllerPatience,
       .run =
           [&] {
             mainQueue->sync([&] {
               menu.reset();
               controller.reset();
               pasteboard.reset();
             });
           }},
  });
  return application.exec();
}
