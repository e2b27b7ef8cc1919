/*
 * Runs the UPnP client against a real miniupnpd, with gateway and client each in a network
 * namespace of its own. SetUp builds the namespaces, the links and the firewall chains in that
 * order, then starts the daemon and waits until it listens. The tests discover it from the
 * client's side and try to add, read and delete a port mapping. Calls to the gateway go through
 * inLan, because it is reachable only from the client's namespace. The WAN address is what
 * separates the two derived fixtures, since it decides whether the gateway will map at all.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "miniupnpd_chains.h"
#include "nat/upnp_client.h"
#include "network_namespace.h"
#include "support/temp_dir.h"

extern char** environ;

namespace orva {
namespace {

using namespace std::chrono_literals;

// Has to be the uuid line of kConfiguration with "uuid:" in front, because the discovered UDN is
// compared with it.
constexpr const char* kUdn = "uuid:3e2f6a1c-0000-4000-8000-0000000000aa";
// Lies inside the 1024-65535 range that kConfiguration allows; outside it the closing deny line
// would apply.
constexpr std::uint16_t kPort = 40001;
const std::string kName = "orva-host test";

// secure_mode: a client may only map ports to itself.
constexpr const char* kConfiguration = R"(ext_ifname=qbwan0
listening_ip=qblan0
http_port=5555
enable_natpmp=no
enable_upnp=yes
secure_mode=yes
system_uptime=yes
uuid=3e2f6a1c-0000-4000-8000-0000000000aa
upnp_table_name=filter
upnp_nat_table_name=filter
upnp_forward_chain=miniupnpd
upnp_nat_chain=prerouting_miniupnpd
upnp_nat_postrouting_chain=postrouting_miniupnpd
allow 1024-65535 10.55.0.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
)";

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before nft or the daemon opens it.
void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A file that cannot be opened reads as an empty string, so a poll of the log simply finds nothing
// yet.
std::string contentsOf(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// miniupnpd in the foreground inside a namespace, its output in a log; killed by its process id
// with the object.
class Daemon {
 public:
  Daemon(const std::string& place, const std::filesystem::path& configuration,
         const std::filesystem::path& log)
      : log_(log) {
    std::vector<std::string> arguments{"ip",
                                       "netns",
                                       "exec",
                                       place,
                                       "miniupnpd",
                                       "-f",
                                       configuration.string(),
                                       "-d",
                                       "-P",
                                       (log.parent_path() / "igd.pid").string()};
    // These pointers lead into the strings of arguments, which must stay unchanged until the
    // spawn; the closing null ends the list.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Comes after the open, so that stderr follows stdout into the log; both then share one file
    // offset and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // On failure posix_spawnp returns an error number and leaves the id unspecified, so -1 marks
    // that there is no child. On success "ip netns exec" replaces itself with miniupnpd, which
    // makes the id the daemon's own.
    if (posix_spawnp(&pid_, "ip", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~Daemon() {
    // Without a child nothing may be signalled: kill with -1 would reach every process this user
    // may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Polls the log of a real daemon starting up; it says when it listens.
  testing::AssertionResult listening() const {
    if (pid_ <= 0) return testing::AssertionFailure() << "miniupnpd could not be started";
    // Up to 5 s in steps of 20 ms; the steady clock keeps a change of the system time from
    // stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (contentsOf(log_).find("HTTP listening") != std::string::npos) {
        return testing::AssertionSuccess();
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
      std::this_thread::sleep_for(20ms);
    }
    return testing::AssertionFailure() << "miniupnpd did not listen:\n" << contentsOf(log_);
  }

  std::string log() const { return contentsOf(log_); }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
};

// Exceptions of another type pass through. If nothing is thrown, the failure is already recorded
// and unreachable() only serves as a value to return.
UPnPError upnpErrorThrownBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const UPnPError& error) {
    return error;
  }
  ADD_FAILURE() << "no UPnPError";
  return UPnPError::unreachable();
}

// The arguments that key() gives come first, then those that only an addition has. The same port
// number is used inside, and a lease of 0 asks for a mapping without expiry.
UPnP::Arguments addition(const std::string& client) {
  auto arguments = UPnPClient::key(kPort);
  arguments.insert(arguments.end(), {{"NewInternalPort", std::to_string(kPort)},
                                     {"NewInternalClient", client},
                                     {"NewEnabled", "1"},
                                     {"NewPortMappingDescription", kName},
                                     {"NewLeaseDuration", "0"}});
  return arguments;
}

// The client in namespace "lan" (qblanc 10.55.0.2) behind miniupnpd in namespace "igd", whose
// WAN side is a veth pair that stays inside "igd".
class UPnPRealGateway : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::canMakeNamespaces()) GTEST_SKIP() << "making network namespaces needs root";
    if (access("/usr/sbin/miniupnpd", X_OK) != 0) GTEST_SKIP() << "no miniupnpd (scripts/setup)";
    // The process id keeps the namespaces of test runs at the same time apart.
    const auto prefix = "orva-igd-" + std::to_string(getpid());
    igd_.emplace(prefix + "-igd");
    lan_.emplace(prefix + "-lan");
    ASSERT_TRUE(igd_->made());
    ASSERT_TRUE(lan_->made());
    // An ASSERT inside wire() returns only from wire(), so its failure has to be passed on here to
    // stop SetUp.
    ASSERT_NO_FATAL_FAILURE(wire());
    write(folder_ / "rules.nft", test::kMiniUPnPdChains);
    // Loaded in the gateway's namespace before the daemon starts, since its configuration refers
    // to the table and chains by name.
    ASSERT_TRUE(test::runIp(
        {"netns", "exec", igd_->name(), "nft", "-f", (folder_ / "rules.nft").string()}));
    write(folder_ / "miniupnpd.conf", kConfiguration);
    daemon_.emplace(igd_->name(), folder_ / "miniupnpd.conf", folder_ / "miniupnpd.log");
    ASSERT_TRUE(daemon_->listening());
  }

  // Also runs when SetUp skipped or failed, so daemon_ may be empty. The daemon ends here, while
  // its namespace and its files still exist.
  void TearDown() override {
    if (HasFailure() && daemon_) std::cerr << daemon_->log();
    daemon_.reset();
  }

  void wire() {
    ASSERT_TRUE(igd_->ip({"link", "set", "lo", "up"}));
    ASSERT_TRUE(lan_->ip({"link", "set", "lo", "up"}));
    ASSERT_TRUE(igd_->ip({"link", "add", "qbwan0", "type", "veth", "peer", "name", "qbwanp"}));
    ASSERT_TRUE(igd_->ip({"address", "add", wanAddress(), "dev", "qbwan0"}));
    ASSERT_TRUE(igd_->ip({"link", "set", "qbwan0", "up"}));
    // A veth end has no carrier until its peer is up as well.
    ASSERT_TRUE(igd_->ip({"link", "set", "qbwanp", "up"}));
    // Creates the far end directly in the client's namespace, which therefore has to exist by now.
    ASSERT_TRUE(igd_->ip({"link", "add", "qblan0", "type", "veth", "peer", "name", "qblanc",
                          "netns", lan_->name()}));
    ASSERT_TRUE(igd_->ip({"address", "add", "10.55.0.1/24", "dev", "qblan0"}));
    ASSERT_TRUE(igd_->ip({"link", "set", "qblan0", "up"}));
    ASSERT_TRUE(lan_->ip({"address", "add", "10.55.0.2/24", "dev", "qblanc"}));
    ASSERT_TRUE(lan_->ip({"link", "set", "qblanc", "up"}));
    // Comes last because the kernel takes a next hop only if it is reachable through an interface
    // that is up and has an address.
    ASSERT_TRUE(lan_->ip({"route", "add", "default", "via", "10.55.0.1"}));
  }

  virtual std::string wanAddress() const { return "198.20.0.10/24"; }

  // A namespace that cannot be entered is reported first, then value() throws and ends the test.
  // Work that only checks something returns true, to have a result to hand back.
  template <typename Work>
  auto inLan(Work work) {
    auto result = lan_->inside(work);
    EXPECT_TRUE(result.has_value()) << "could not enter " << lan_->name();
    return std::move(result).value();
  }

  std::optional<UPnPClient> discovered() {
    const auto found = inLan([&] { return UPnPClient::discover(route_, {}); });
    EXPECT_EQ(found.result, UPnPClient::Discovery::Result::found);
    return found.client;
  }

  // Has to agree with the addresses and the interface name that wire() sets up on the client's
  // side.
  const PrimaryRoute route_{"10.55.0.1", "qblanc", "10.55.0.2"};
  test::TempDir folder_;
  std::optional<test::NetworkNamespace> igd_;
  std::optional<test::NetworkNamespace> lan_;
  std::optional<Daemon> daemon_;
};

class UPnPPublicGateway : public UPnPRealGateway {};

TEST_F(UPnPPublicGateway, MapsReadsAndDeletesAPort) {
  const auto router = discovered();
  ASSERT_TRUE(router.has_value());
  EXPECT_EQ(router->gateway().udn, kUdn);
  EXPECT_THAT(router->gateway().serviceType, testing::HasSubstr(":WANIPConnection:"));

  inLan([&] {
    EXPECT_EQ(router->externalAddress(), "198.20.0.10");
    EXPECT_NO_THROW((void)router->call("AddPortMapping", addition("10.55.0.2")));
    EXPECT_EQ(router->mapping(kPort), (UPnPClient::MappingEntry{"10.55.0.2", kName, kPort}));
    // Another host's name for the same port is left alone.
    router->deleteOwnMapping(kPort, "someone else", "10.55.0.9");
    EXPECT_NO_THROW((void)router->mapping(kPort));
    router->deleteOwnMapping(kPort, kName, "10.55.0.2");
    // 714: no such entry.
    EXPECT_EQ(upnpErrorThrownBy([&] { (void)router->mapping(kPort); }), UPnPError::action(714));
    return true;
  });
}

TEST_F(UPnPPublicGateway, RefusesAMappingForAnotherClient) {
  const auto router = discovered();
  ASSERT_TRUE(router.has_value());
  const auto error = inLan([&] {
    return upnpErrorThrownBy([&] { (void)router->call("AddPortMapping", addition("10.55.0.7")); });
  });
  EXPECT_EQ(error, UPnPError::action(718));
}

// A gateway whose own WAN address is private cannot forward anything: it keeps the address to
// itself, answering an empty one as a router not yet online does, and refuses to map.
class UPnPPrivateGateway : public UPnPRealGateway {
  std::string wanAddress() const override { return "192.168.200.10/24"; }
};

TEST_F(UPnPPrivateGateway, GivesNoAddressAndRefusesToMap) {
  const auto router = discovered();
  ASSERT_TRUE(router.has_value());
  inLan([&] {
    EXPECT_EQ(router->externalAddress(), "");
    EXPECT_THROW((void)router->call("AddPortMapping", addition("10.55.0.2")), UPnPError);
    return true;
  });
}

}  // namespace
}  // namespace orva
