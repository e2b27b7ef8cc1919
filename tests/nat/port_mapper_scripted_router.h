#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_gateway.h"
#include "nat/upnp_client.h"
#include "network_namespace.h"

namespace orva::test {

// A router that keeps a port-mapping table and answers the IGD actions of port mapping from it,
// over the scripted gateway of a test namespace (SSDP on lan0, HTTP on port 5000). A test sets its
// external address and may answer any action its own way first: a refusal, a delay, silence.
class ScriptedRouter {
 public:
  struct Entry {
    std::string client;
    std::string description;
    std::uint16_t internalPort = 0;
    std::string lease;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // One SOAP action received, with its arguments.
  struct Call {
    std::string action;
    std::map<std::string, std::string> arguments;
    std::vector<std::string> argumentNames;  // in the order posted
    std::string argument(const std::string& name) const;
  };

  // Answers a call before the table does; nothing lets the table answer. May sleep (a slow
  // router) and may change the table.
  using Script = std::function<std::optional<FakeGateway::Reply>(const Call&, ScriptedRouter&)>;

  // `address`: the router's own address on lan0, which it answers searches from.
  ScriptedRouter(const NetworkNamespace& place, std::string address, std::string udn,
                 std::string externalAddress);

  bool listening() const { return gateway_.listening(); }
  const std::string& udn() const { return udn_; }
  std::string descriptionURL() const;
  // A client of this router, as discovery would make it.
  UPnPClient client() const;

  void setExternalAddress(std::string address);
  void setScript(Script script);
  // Every later call is held unanswered, as by a router that went away.
  void goSilent();

  void put(std::uint16_t port, Entry entry);
  void clear();
  std::map<std::uint16_t, Entry> entries() const;
  std::vector<Call> calls() const;
  // The actions received, in order.
  std::vector<std::string> actions() const;

  // A refusal with a UPnP error code.
  static FakeGateway::Reply fault(int code);

 private:
  FakeGateway::Reply answer(const FakeGateway::Request& request);
  FakeGateway::Reply fromTable(const Call& call);

  std::string address_;
  std::string udn_;
  mutable std::mutex lock_;
  std::string externalAddress_;
  Script script_;
  bool silent_ = false;
  std::map<std::uint16_t, Entry> entries_;
  std::vector<Call> calls_;
  // Last: its serving threads end before anything they use goes.
  FakeGateway gateway_;
};

}  // namespace orva::test
