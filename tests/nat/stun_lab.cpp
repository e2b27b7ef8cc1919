#include "stun_lab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>

#include "environment/process_control.h"
#include "stun_messages.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;

sockaddr_in socketAddress(const std::string& address, std::uint16_t port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  return where;
}

int boundSocket(const std::string& address, std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const auto where = socketAddress(address, port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool isBindingRequest(const Bytes& datagram) {
  return datagram.size() >= 20 && datagram[0] == 0x00 && datagram[1] == 0x01;
}

}  // namespace

StunLab::StunLab(const std::string& prefix)
    : mac_(prefix + "-mac"), net_(prefix + "-net"), made_(testing::AssertionFailure()) {
  if (!mac_.made()) {
    made_ = mac_.made();
  } else if (!net_.made()) {
    made_ = net_.made();
  } else {
    made_ = wire();
  }
}

testing::AssertionResult StunLab::wire() const {
  for (const auto& step : std::vector<std::pair<const NetworkNamespace*, std::vector<std::string>>>{
           {&mac_, {"link", "set", "lo", "up"}},
           {&net_, {"link", "set", "lo", "up"}},
           {&mac_,
            {"link", "add", "qbmac0", "type", "veth", "peer", "name", "qbnet0", "netns",
             net_.name()}},
           {&mac_, {"address", "add", std::string(kMacAddress) + "/24", "dev", "qbmac0"}},
           {&net_, {"address", "add", std::string(kServerAddress) + "/24", "dev", "qbnet0"}},
           {&mac_, {"link", "set", "qbmac0", "up"}},
           {&net_, {"link", "set", "qbnet0", "up"}}}) {
    if (auto done = step.first->ip(step.second); !done) return done;
  }
  return testing::AssertionSuccess();
}

std::shared_ptr<net::UdpDatagramSocket> StunLab::macSocket(const SerialQueueRef& queue) const {
  auto opened = mac_.inside([&] { return net::UdpDatagramSocket::open(queue, {}); });
  if (!opened) return nullptr;
  if (auto* error = std::get_if<net::NetError>(&*opened)) {
    ADD_FAILURE() << "no socket in " << mac_.name() << ": " << error->description;
    return nullptr;
  }
  return std::get<std::shared_ptr<net::UdpDatagramSocket>>(*opened);
}

std::shared_ptr<net::SystemHostResolver> StunLab::macResolver() const {
  return mac_.inside([] { return std::make_shared<net::SystemHostResolver>(); }).value_or(nullptr);
}

ScriptedStunServer::ScriptedStunServer(const NetworkNamespace& place, const std::string& address,
                                       const std::vector<std::uint16_t>& ports) {
  place.inside([&] {
    for (const auto port : ports) sockets_[port] = boundSocket(address, port);
    return true;
  });
  stop_ = eventfd(0, EFD_CLOEXEC);
  if (listening()) thread_ = std::thread([this] { serve(); });
}

ScriptedStunServer::~ScriptedStunServer() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)write(stop_, &one, sizeof one);
    thread_.join();
  }
  for (const auto& [port, socket] : sockets_) {
    if (socket >= 0) close(socket);
  }
  if (stop_ >= 0) close(stop_);
}

testing::AssertionResult ScriptedStunServer::listening() const {
  if (sockets_.empty() || stop_ < 0) return testing::AssertionFailure() << "no sockets";
  for (const auto& [port, socket] : sockets_) {
    if (socket < 0) return testing::AssertionFailure() << "could not bind port " << port;
  }
  return testing::AssertionSuccess();
}

void ScriptedStunServer::answerWithSender(std::uint16_t port) {
  std::lock_guard guard(lock_);
  scripts_[port] = std::nullopt;
}

void ScriptedStunServer::answerWith(std::uint16_t port, STUN::Mapped mapped) {
  std::lock_guard guard(lock_);
  scripts_[port] = std::move(mapped);
}

std::vector<ScriptedStunServer::Heard> ScriptedStunServer::heard(std::uint16_t port) const {
  std::lock_guard guard(lock_);
  const auto found = heard_.find(port);
  return found == heard_.end() ? std::vector<Heard>{} : found->second;
}

void ScriptedStunServer::serve() {
  std::vector<pollfd> watched{{stop_, POLLIN, 0}};
  std::vector<std::uint16_t> ports{0};
  for (const auto& [port, socket] : sockets_) {
    watched.push_back({socket, POLLIN, 0});
    ports.push_back(port);
  }
  while (poll(watched.data(), watched.size(), -1) >= 0 || errno == EINTR) {
    if (watched[0].revents != 0) return;
    for (std::size_t i = 1; i < watched.size(); ++i) {
      if (watched[i].revents & POLLIN) handle(ports[i], watched[i].fd);
    }
  }
}

void ScriptedStunServer::handle(std::uint16_t port, int socket) {
  std::array<std::uint8_t, 2048> buffer{};
  sockaddr_in sender{};
  socklen_t senderSize = sizeof sender;
  const auto size = recvfrom(socket, buffer.data(), buffer.size(), 0,
                             reinterpret_cast<sockaddr*>(&sender), &senderSize);
  if (size < 0) return;
  std::array<char, INET_ADDRSTRLEN> text{};
  inet_ntop(AF_INET, &sender.sin_addr, text.data(), text.size());
  const std::string from = text.data();
  const std::uint16_t fromPort = ntohs(sender.sin_port);
  Bytes datagram(buffer.begin(), buffer.begin() + size);

  std::optional<STUN::Mapped> answer;
  {
    std::lock_guard guard(lock_);
    heard_[port].push_back({std::chrono::steady_clock::now(), from, datagram, fromPort});
    const auto script = scripts_.find(port);
    if (script == scripts_.end() || !isBindingRequest(datagram)) return;
    answer = script->second.value_or(STUN::Mapped{from, fromPort});
  }
  const auto reply = answerTo(datagram, answer->address, answer->port);
  (void)sendto(socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&sender),
               senderSize);
}

CoturnServer::CoturnServer(const NetworkNamespace& place, const std::string& address,
                           std::uint16_t port, const std::filesystem::path& folder)
    : address_(address),
      port_(port),
      log_(folder / ("turnserver-" + std::to_string(port) + ".log")) {
  const auto name = "turnserver-" + std::to_string(port);
  pid_ = startProcess({"ip", "netns", "exec", place.name(), "turnserver", "-n", "--stun-only",
                       "--listening-ip=" + address, "--listening-port=" + std::to_string(port),
                       "--no-cli", "--no-tls", "--no-dtls", "--log-file=stdout", "--simple-log",
                       "--pidfile=" + (folder / (name + ".pid")).string(),
                       "--userdb=" + (folder / (name + ".db")).string()},
                      {}, -1, log_);
}

CoturnServer::~CoturnServer() {
  if (pid_ > 0) stopProcess(pid_);
}

testing::AssertionResult CoturnServer::answering(const NetworkNamespace& from) const {
  const auto answered = from.inside([&] {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    timeval patience{0, 200'000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const auto server = socketAddress(address_, port_);
    const STUN::TransactionID id{7, 7, 7, 7, 7, 7,
                                 7, 7, 7, 7, 7, port_ == 53 ? std::uint8_t{5} : std::uint8_t{3}};
    const auto request = STUN::bindingRequest(id);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool heard = false;
    while (!heard && std::chrono::steady_clock::now() < deadline) {
      (void)sendto(fd, request.data(), request.size(), 0,
                   reinterpret_cast<const sockaddr*>(&server), sizeof server);
      std::array<std::uint8_t, 2048> buffer{};
      const auto size = recv(fd, buffer.data(), buffer.size(), 0);
      heard = size > 0 && STUN::mappedAddress(ByteView(buffer.data(), size), id).has_value();
    }
    close(fd);
    return heard;
  });
  if (answered.value_or(false)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "coturn on port " << port_ << " did not answer:\n" << log();
}

std::string CoturnServer::log() const {
  std::ifstream file(log_);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace orva::test
