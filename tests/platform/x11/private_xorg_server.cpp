/*
 * Writes a fixed Xorg configuration for the dummy video driver into the object's own folder and
 * starts a server from it. Once that server runs, its spare outputs can be taken through xrandr.
 */
#include "private_xorg_server.h"

#include <fstream>

#include "environment/xrandr_tool.h"

namespace orva::x11::test {
namespace {

constexpr const char* kConfiguration = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 5120 3200
    Modes "1920x1080"
  EndSubSection
EndSection
)";

// The configuration goes into the server's folder before the server is started with it.
std::filesystem::path writtenConfiguration(const std::filesystem::path& folder) {
  const auto configuration = folder / "dummy.conf";
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the path reaches the server's command line.
  std::ofstream(configuration) << kConfiguration;
  return configuration;
}

}  // namespace

// The folder must be declared before the server: the initializer writes into it, and the server is
// destroyed first.
PrivateXorgServer::PrivateXorgServer()
    : server_({"Xorg", "-noreset", "-nolisten", "tcp", "-config",
               writtenConfiguration(folder_.path()).string(), "-logfile",
               (folder_.path() / "xorg.log").string(), "-novtswitch", "-sharevts"}) {}

bool PrivateXorgServer::leaveOneSpareOutput() const {
  // DUMMY0 and DUMMY1 stay out of the loop. A refusal leaves the monitors made so far in place.
  for (int n = 2; n <= 15; ++n) {
    const auto number = std::to_string(n);
    if (!xrandr(displayName(),
                {"--setmonitor", "BUSY-" + number, "1/1x1/1+0+0", "DUMMY" + number})) {
      return false;
    }
  }
  return true;
}

}  // namespace orva::x11::test
