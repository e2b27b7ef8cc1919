#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orva::mdns::test {

// A system bus and an avahi-daemon for one test alone, so the test may stop and start the daemon
// or run a second one beside it. The daemon runs in network and mount namespaces of its own: only
// loopback exists there (nothing reaches a real network), and a folder of the test stands in for
// /run. The bus socket lies in that folder; clients of this process reach the daemon when it is
// their DBUS_SYSTEM_BUS_ADDRESS. Starting the daemon needs root. Everything started is stopped
// when this object goes, or by the kernel when the test process dies.
class PrivateMdnsDaemon {
 public:
  explicit PrivateMdnsDaemon(std::filesystem::path folder);
  ~PrivateMdnsDaemon();
  PrivateMdnsDaemon(const PrivateMdnsDaemon&) = delete;
  PrivateMdnsDaemon& operator=(const PrivateMdnsDaemon&) = delete;

  static std::string busAddress(const std::filesystem::path& folder);

  // Returns once the bus accepts connections; false when it did not start.
  bool startBus();
  // Returns at once: clients that wait for the daemon see it appear. With a neighbour, the daemon
  // shares that daemon's network, as another host on the same link would.
  bool startAvahi(const PrivateMdnsDaemon* neighbour = nullptr);
  // For clients that do not wait: true once the daemon reports that it runs.
  bool waitUntilAvahiRuns();
  // Returns once the daemon has exited.
  void stopAvahi();
  // Starts an Avahi command-line client on this daemon's bus; it is stopped with the daemon.
  bool runClient(const std::vector<std::string>& arguments);

 private:
  pid_t spawn(const std::vector<std::string>& arguments, int output, const std::string& log);
  static void stop(pid_t& pid);

  std::filesystem::path folder_;
  pid_t bus_ = -1;
  pid_t avahi_ = -1;
  std::vector<pid_t> clients_;
  int avahiRuns_ = 0;
};

}  // namespace orva::mdns::test
