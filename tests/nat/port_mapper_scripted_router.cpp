#include "port_mapper_scripted_router.h"

#include <pugixml.hpp>

#include "nat/upnp.h"

namespace orva::test {
namespace {

constexpr int kHttpPort = 5000;
constexpr int kNoSuchEntryInArray = 714;
constexpr int kConflictInMappingEntry = 718;
constexpr const char* kServiceType = "urn:schemas-upnp-org:service:WANIPConnection:1";

const std::vector<std::string> kArgumentNames{"NewRemoteHost",
                                              "NewExternalPort",
                                              "NewProtocol",
                                              "NewInternalPort",
                                              "NewInternalClient",
                                              "NewEnabled",
                                              "NewPortMappingDescription",
                                              "NewLeaseDuration"};

std::string actionOf(const FakeGateway::Request& request) {
  const auto header = request.headers.find("soapaction");
  if (header == request.headers.end()) return "";
  const auto& value = header->second;
  const auto hash = value.find('#');
  if (hash == std::string::npos) return "";
  auto action = value.substr(hash + 1);
  if (!action.empty() && action.back() == '"') action.pop_back();
  return action;
}

// The names of the action's argument elements, in the order the body gives them.
std::vector<std::string> argumentNamesOf(const std::string& body) {
  pugi::xml_document document;
  if (!document.load_string(body.c_str())) return {};
  std::vector<std::string> names;
  const auto action = document.child("s:Envelope").child("s:Body").first_child();
  for (const auto& argument : action.children()) {
    if (argument.type() == pugi::node_element) names.emplace_back(argument.name());
  }
  return names;
}

std::uint16_t portIn(const ScriptedRouter::Call& call, const std::string& name) {
  const auto text = call.argument(name);
  return text.empty() ? 0 : static_cast<std::uint16_t>(std::stoul(text));
}

}  // namespace

std::string ScriptedRouter::Call::argument(const std::string& name) const {
  const auto found = arguments.find(name);
  return found == arguments.end() ? "" : found->second;
}

ScriptedRouter::ScriptedRouter(const NetworkNamespace& place, std::string address, std::string udn,
                               std::string externalAddress)
    : address_(std::move(address)),
      udn_(std::move(udn)),
      externalAddress_(std::move(externalAddress)),
      gateway_(place, "lan0", kHttpPort) {
  gateway_.setSearchAnswers({{address_, searchAnswerText(descriptionURL())}});
  gateway_.setHandler([this](const FakeGateway::Request& request) { return answer(request); });
}

std::string ScriptedRouter::descriptionURL() const {
  return "http://" + address_ + ":" + std::to_string(kHttpPort) + "/rootDesc.xml";
}

UPnPClient ScriptedRouter::client() const {
  const auto control = "http://" + address_ + ":" + std::to_string(kHttpPort) + "/ctl/IPConn";
  return UPnPClient({*net::Url::parse(control), kServiceType, udn_});
}

void ScriptedRouter::setExternalAddress(std::string address) {
  std::lock_guard hold(lock_);
  externalAddress_ = std::move(address);
}

void ScriptedRouter::setScript(Script script) {
  std::lock_guard hold(lock_);
  script_ = std::move(script);
}

void ScriptedRouter::goSilent() {
  std::lock_guard hold(lock_);
  silent_ = true;
}

void ScriptedRouter::put(std::uint16_t port, Entry entry) {
  std::lock_guard hold(lock_);
  entries_[port] = std::move(entry);
}

void ScriptedRouter::clear() {
  std::lock_guard hold(lock_);
  entries_.clear();
}

std::map<std::uint16_t, ScriptedRouter::Entry> ScriptedRouter::entries() const {
  std::lock_guard hold(lock_);
  return entries_;
}

std::vector<ScriptedRouter::Call> ScriptedRouter::calls() const {
  std::lock_guard hold(lock_);
  return calls_;
}

std::vector<std::string> ScriptedRouter::actions() const {
  std::vector<std::string> names;
  for (const auto& call : calls()) names.push_back(call.action);
  return names;
}

FakeGateway::Reply ScriptedRouter::fault(int code) { return {500, soapFault(code), false}; }

FakeGateway::Reply ScriptedRouter::answer(const FakeGateway::Request& request) {
  if (request.method == "GET" && request.path == "/rootDesc.xml") {
    return {200, descriptionText(udn_, "/ctl/IPConn"), false};
  }
  if (request.method != "POST") return {404, "", false};
  Call call{actionOf(request), {}, argumentNamesOf(request.body)};
  for (const auto& name : kArgumentNames) {
    if (auto value = UPnP::value(name, request.body)) call.arguments[name] = *value;
  }
  Script script;
  {
    std::lock_guard hold(lock_);
    calls_.push_back(call);
    if (silent_) return {0, "", true};
    script = script_;
  }
  if (script) {
    if (auto scripted = script(call, *this)) return *scripted;
  }
  return fromTable(call);
}

FakeGateway::Reply ScriptedRouter::fromTable(const Call& call) {
  std::lock_guard hold(lock_);
  const auto port = portIn(call, "NewExternalPort");
  const auto entry = entries_.find(port);
  if (call.action == "GetExternalIPAddress") {
    return {200, soapAnswer(call.action, {{"NewExternalIPAddress", externalAddress_}}), false};
  }
  if (call.action == "GetSpecificPortMappingEntry") {
    if (entry == entries_.end()) return fault(kNoSuchEntryInArray);
    return {
        200,
        soapAnswer(call.action, {{"NewInternalPort", std::to_string(entry->second.internalPort)},
                                 {"NewInternalClient", entry->second.client},
                                 {"NewEnabled", "1"},
                                 {"NewPortMappingDescription", entry->second.description},
                                 {"NewLeaseDuration", entry->second.lease}}),
        false};
  }
  if (call.action == "AddPortMapping") {
    // As the standard has it: a port mapped to another client is a conflict.
    if (entry != entries_.end() && entry->second.client != call.argument("NewInternalClient")) {
      return fault(kConflictInMappingEntry);
    }
    entries_[port] =
        Entry{call.argument("NewInternalClient"), call.argument("NewPortMappingDescription"),
              portIn(call, "NewInternalPort"), call.argument("NewLeaseDuration")};
    return {200, soapAnswer(call.action, {}), false};
  }
  if (call.action == "DeletePortMapping") {
    if (entry == entries_.end()) return fault(kNoSuchEntryInArray);
    entries_.erase(entry);
    return {200, soapAnswer(call.action, {}), false};
  }
  return fault(401);
}

}  // namespace orva::test
