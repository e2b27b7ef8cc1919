#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nat/stun.h"
#include "network_namespace.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/system_host_resolver.h"
#include "platform/net/udp_datagram_socket.h"

namespace orva::test {

// Two network namespaces joined by a veth pair: "mac" (10.66.0.2/24), where our probes run, and
// "net" (10.66.0.1/24), where the STUN servers and the punched endpoints listen. "mac" has no
// default route, so nothing it sends can leave for any other address. Both go with the object.
class StunLab {
 public:
  static constexpr const char* kServerAddress = "10.66.0.1";
  static constexpr const char* kMacAddress = "10.66.0.2";

  explicit StunLab(const std::string& prefix);

  testing::AssertionResult made() const { return made_; }
  const NetworkNamespace& mac() const { return mac_; }
  const NetworkNamespace& net() const { return net_; }

  // A UDP socket of the "mac" namespace, bound to any free port, read on `queue`.
  std::shared_ptr<net::UdpDatagramSocket> macSocket(const SerialQueueRef& queue) const;
  // The system's name service, asked from inside "mac".
  std::shared_ptr<net::SystemHostResolver> macResolver() const;

 private:
  testing::AssertionResult wire() const;

  NetworkNamespace mac_;
  NetworkNamespace net_;
  testing::AssertionResult made_;
};

// A STUN server written for the test, on several UDP ports of one address in a namespace. Each
// port answers Binding requests as scripted (with the sender's own endpoint, with a given one,
// or not at all) and counts every datagram it gets, STUN or not.
class ScriptedStunServer {
 public:
  struct Heard {
    std::chrono::steady_clock::time_point at;
    std::string from;
    Bytes datagram;
    std::uint16_t fromPort = 0;
  };

  ScriptedStunServer(const NetworkNamespace& place, const std::string& address,
                     const std::vector<std::uint16_t>& ports);
  ~ScriptedStunServer();
  ScriptedStunServer(const ScriptedStunServer&) = delete;
  ScriptedStunServer& operator=(const ScriptedStunServer&) = delete;

  testing::AssertionResult listening() const;

  // How `port` answers; every port is silent until told otherwise.
  void answerWithSender(std::uint16_t port);
  void answerWith(std::uint16_t port, STUN::Mapped mapped);

  std::vector<Heard> heard(std::uint16_t port) const;

 private:
  void serve();
  void handle(std::uint16_t port, int socket);

  std::map<std::uint16_t, int> sockets_;
  int stop_ = -1;
  mutable std::mutex lock_;
  std::map<std::uint16_t, std::optional<STUN::Mapped>> scripts_;  // none: the sender's endpoint
  std::map<std::uint16_t, std::vector<Heard>> heard_;
  std::thread thread_;
};

// coturn in STUN-only mode on one port of an address in a namespace, stopped by its process id
// with the object.
class CoturnServer {
 public:
  CoturnServer(const NetworkNamespace& place, const std::string& address, std::uint16_t port,
               const std::filesystem::path& folder);
  ~CoturnServer();
  CoturnServer(const CoturnServer&) = delete;
  CoturnServer& operator=(const CoturnServer&) = delete;

  // Waits until a Binding request sent from `from` is answered.
  testing::AssertionResult answering(const NetworkNamespace& from) const;
  std::string log() const;

 private:
  std::string address_;
  std::uint16_t port_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
};

}  // namespace orva::test
