#include "app/desktop_actions.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <system_error>

#include "install/launch_at_login.h"
#include "install/permissions.h"
#include "platform/firewall_settings.h"
#include "platform/log/logger.h"
#include "platform/process/detached_launch.h"
#include "platform/process/termination_signals.h"
#include "values/download_page.h"

namespace orva {

namespace {

const Logger kLog(LogCategory::app);

void open(const QUrl& url) {
  if (!QDesktopServices::openUrl(url)) {
    kLog.error("nothing on this desktop opened {}", url.toDisplayString().toStdString());
  }
}

// The desktop has no page of login items: the folder of its autostart entries stands in for it,
// made first so that there is something to open.
void openAutostartFolder() {
  const auto folder = LaunchAtLogin::folder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  open(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

// Started on its own, never through a shell; nothing where no firewall settings program is there.
std::function<void()> firewallSettingsOpener() {
  auto command = FirewallSettings::installed();
  if (!command) return {};
  return [command = std::move(*command)] {
    const auto started = DetachedLaunch::start(command);
    if (const auto* error = std::get_if<std::error_code>(&started)) {
      kLog.error("the firewall settings did not open: {}", error->message());
    }
  };
}

}  // namespace

MacMenuActions::Desktop desktopActions(const Settings& settings,
                                       std::shared_ptr<MacLogExport> logExport) {
  MacMenuActions::Desktop desktop;
  desktop.screenCaptureAllowed = Permissions::screenCaptureAllowed;
  desktop.accessibilityTrusted = Permissions::accessibilityTrusted;
  desktop.openPrivacyPane = Permissions::openPrivacyPane;
  desktop.openLoginItems = openAutostartFolder;
  desktop.quit = TerminationSignals::quit;
  desktop.openURL = [](const std::string& url) { open(QUrl(QString::fromStdString(url))); };
  desktop.downloadPage = DownloadPage::browserURL(
      settings.string(DownloadPage::kSettingKey).value_or(DownloadPage::kDefault));
  desktop.copyLog = [logExport](std::function<void()> done) {
    logExport->copyLog(std::move(done));
  };
  desktop.openFirewallSettings = firewallSettingsOpener();
  return desktop;
}

}  // namespace orva
