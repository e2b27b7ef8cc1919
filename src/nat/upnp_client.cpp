#include "nat/upnp_client.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dispatch/orphan_threads.h"
#include "platform/net/http_client.h"
#include "platform/net/ip_address_text.h"
#include "platform/net/search_socket.h"
#include "protocol/unicode_text.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

// Router answers are untrusted: a description or SOAP answer larger than any real one is refused
// rather than held in memory.
constexpr std::size_t kDescriptionLimit = 256 * 1024;
constexpr std::size_t kAnswerLimit = 64 * 1024;

constexpr std::string_view kMulticastAddress = "239.255.255.250";
constexpr std::uint16_t kSearchPort = 1900;
constexpr std::size_t kDatagramCapacity = 2048;
// Multicast: a request in every other turn, so a router that misses one still hears the next.
constexpr int kMulticastTurns = 6;
constexpr auto kMulticastWait = 500ms;
// Two hops: a router behind a bridge or an access point still hears the search.
constexpr std::uint8_t kMulticastHops = 2;
constexpr int kUnicastLastTurn = 7;
constexpr auto kUnicastWait = 400ms;
// Once some candidate answered, the better ones get this many more turns.
constexpr int kTurnsAfterAnAnswer = 2;

struct SearchResult {
  std::optional<net::Url> location;
  bool blocked = false;
};

bool isWebScheme(const net::Url& url) { return url.scheme == "http" || url.scheme == "https"; }

SearchResult search(const PrimaryRoute& route) {
  auto socket = net::SearchSocket::open();
  if (!socket) return {};
  socket->bindToInterface(route.interface);
  socket->setMulticastHops(kMulticastHops);
  socket->setReceiveLimit(kMulticastWait);
  for (int turn = 0; turn < kMulticastTurns; ++turn) {
    if (turn % 2 == 0) {
      const auto sent =
          socket->send(std::string(kMulticastAddress), kSearchPort, UPnP::searchRequest);
      if (sent == net::SearchSocket::SendResult::blocked) return {std::nullopt, true};
    }
    const auto datagram = socket->receive(kDatagramCapacity);
    // Only the route's own router may name the gateway; any other answer uses up its turn.
    if (!datagram || datagram->source != route.gateway) continue;
    if (auto location = UPnP::location(datagram->bytes)) return {std::move(location), false};
  }
  return {};
}

std::map<std::string, net::Url> searchDirectly(const std::vector<std::string>& candidates,
                                               const PrimaryRoute& route) {
  std::map<std::string, net::Url> found;
  auto socket = net::SearchSocket::open();
  if (!socket) return found;
  socket->bindToInterface(route.interface);
  socket->setReceiveLimit(kUnicastWait);
  int lastTurn = kUnicastLastTurn;
  for (int turn = 0; turn <= lastTurn; ++turn) {
    if (turn % 2 == 0) {
      for (const auto& candidate : candidates) {
        if (!found.contains(candidate)) {
          (void)socket->send(candidate, kSearchPort, UPnP::unicastSearchRequest(candidate));
        }
      }
    }
    const auto datagram = socket->receive(kDatagramCapacity);
    if (!datagram || found.contains(datagram->source)) continue;
    if (std::find(candidates.begin(), candidates.end(), datagram->source) == candidates.end()) {
      continue;
    }
    auto location = UPnP::location(datagram->bytes);
    if (!location) continue;
    found.emplace(datagram->source, std::move(*location));
    if (datagram->source == candidates.front()) break;
    lastTurn = std::min(lastTurn, turn + kTurnsAfterAnAnswer);
  }
  return found;
}

// A client only for a description whose control traffic stays with the expected router.
std::optional<UPnPClient> describe(const net::Url& url, const std::string& gateway) {
  const auto exchange = net::HttpClient::get(url, kDescriptionLimit);
  if (exchange.outcome != net::HttpClient::Exchange::Outcome::answered) return std::nullopt;
  auto found = UPnP::gateway(exchange.body, url);
  if (!found || found->controlURL.host != gateway) return std::nullopt;
  return UPnPClient(std::move(*found));
}

// A 200 answer may still carry a fault: a router that refused must never count as one that
// agreed.
bool holdsFault(std::string_view body) { return body.find("Fault>") != std::string_view::npos; }

std::uint16_t portOf(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  std::string_view digits = *text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
  unsigned port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size() || port > 65535) return 0;
  return static_cast<std::uint16_t>(port);
}

std::string_view trimmedBlanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Counts the deletions still running; the waiting caller may be gone when the last one ends.
struct Pending {
  std::mutex lock;
  std::condition_variable done;
  std::size_t remaining = 0;
};

}  // namespace

const char* UPnPError::what() const noexcept {
  switch (kind_) {
    case Kind::action: return "the router refused the action";
    case Kind::badAnswer: return "the router's answer was unusable";
    case Kind::unreachable: return "the router could not be reached";
  }
  return "UPnP error";
}

UPnPClient::Discovery UPnPClient::discover(const PrimaryRoute& route,
                                           const std::map<std::string, std::string>& known) {
  for (const auto& [udn, text] : known) {
    const auto url = net::Url::parse(text);
    if (!url || url->host != route.gateway || !isWebScheme(*url)) continue;
    auto client = describe(*url, route.gateway);
    if (client && client->gateway().udn == udn) {
      return {Discovery::Result::found, std::move(client), url};
    }
  }
  auto searched = search(route);
  if (searched.blocked) return {Discovery::Result::blocked, std::nullopt, std::nullopt};
  if (!searched.location || searched.location->host != route.gateway) return {};
  auto client = describe(*searched.location, route.gateway);
  if (!client) return {};
  return {Discovery::Result::found, std::move(client), std::move(searched.location)};
}

std::optional<UPnPClient> UPnPClient::discoverInFront(const std::vector<std::string>& candidates,
                                                      const PrimaryRoute& route) {
  if (candidates.empty()) return std::nullopt;
  const auto answered = searchDirectly(candidates, route);
  for (const auto& candidate : candidates) {
    const auto place = answered.find(candidate);
    if (place == answered.end() || place->second.host != candidate) continue;
    if (auto client = describe(place->second, candidate)) return client;
  }
  return std::nullopt;
}

std::string UPnPClient::call(std::string_view action, const UPnP::Arguments& arguments) const {
  const net::HttpClient::Headers headers{
      {"Content-Type", "text/xml; charset=\"utf-8\""},
      {"SOAPAction", "\"" + gateway_.serviceType + "#" + std::string(action) + "\""},
  };
  const auto body = UPnP::envelope(action, gateway_.serviceType, arguments);
  auto exchange = net::HttpClient::post(gateway_.controlURL, headers, body, kAnswerLimit);
  using Outcome = net::HttpClient::Exchange::Outcome;
  if (exchange.outcome == Outcome::unreachable) throw UPnPError::unreachable();
  if (exchange.outcome == Outcome::tooLarge) throw UPnPError::badAnswer();
  return answerBody(exchange.status, std::move(exchange.body));
}

std::string UPnPClient::answerBody(int status, std::string body) {
  const auto code = UPnP::errorCode(body);
  if (status == 200) {
    if (code && holdsFault(body)) throw UPnPError::action(*code);
    return body;
  }
  if (code) throw UPnPError::action(*code);
  throw UPnPError::badAnswer();
}

std::string UPnPClient::externalAddress() const {
  return externalAddressIn(call("GetExternalIPAddress", {}));
}

std::string UPnPClient::externalAddressIn(std::string_view answer) {
  const auto address = UPnP::value("NewExternalIPAddress", answer);
  if (!address) throw UPnPError::badAnswer();
  // Routers pad the value; it goes on as a mapping's internal client, so it must be an address.
  const auto trimmed = trimmedBlanks(*address);
  // A router whose internet side is still down answers with nothing: not online yet, not a fault.
  if (trimmed.empty()) return {};
  if (trimmed.find('\0') != std::string_view::npos || !net::IpAddressText::parseIPv4(trimmed)) {
    throw UPnPError::badAnswer();
  }
  return std::string(trimmed);
}

UPnPClient::MappingEntry UPnPClient::mapping(std::uint16_t port) const {
  return entryIn(call("GetSpecificPortMappingEntry", key(port)));
}

UPnPClient::MappingEntry UPnPClient::entryIn(std::string_view answer) {
  MappingEntry entry;
  entry.internalClient = UPnP::value("NewInternalClient", answer).value_or("");
  entry.description = UPnP::value("NewPortMappingDescription", answer).value_or("");
  entry.internalPort = portOf(UPnP::value("NewInternalPort", answer));
  return entry;
}

bool UPnPClient::isOwnEntry(const MappingEntry& entry, std::uint16_t port, std::string_view name,
                            std::string_view client) {
  if (entry.description == name) return true;
  const bool cutShort =
      UnicodeText::characters(entry.description).size() >= 4 && name.starts_with(entry.description);
  if (!entry.description.empty() && !cutShort) return false;
  return !client.empty() && entry.internalClient == client && entry.internalPort == port;
}

void UPnPClient::deleteOwnMapping(std::uint16_t port, const std::string& name,
                                  const std::string& client) const {
  try {
    if (!isOwnEntry(mapping(port), port, name, client)) return;
    (void)call("DeletePortMapping", key(port));
  } catch (const UPnPError&) {
    // Nothing to delete, or the router cannot tell: either way it keeps what it holds.
  }
}

void UPnPClient::deleteOwnMappingsBlocking(
    const std::vector<std::pair<UPnPClient, std::string>>& routers, std::uint16_t port,
    const std::string& name, std::chrono::milliseconds timeout) {
  if (routers.empty()) return;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pending = std::make_shared<Pending>();
  pending->remaining = routers.size();
  for (const auto& [router, client] : routers) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // Copied by name: clang before 16 cannot capture a structured binding.
    std::thread deletion([router = router, client = client, port, name, pending, finished] {
      router.deleteOwnMapping(port, name, client);
      {
        std::lock_guard hold(pending->lock);
        --pending->remaining;
      }
      pending->done.notify_all();
      finished->store(true);
      OrphanThreads::shared().notifyFinished();
    });
    // The caller does not wait past its deadline; a slow router's thread is joined at exit.
    OrphanThreads::shared().adopt(std::move(deletion), finished);
  }
  std::unique_lock hold(pending->lock);
  pending->done.wait_until(hold, deadline, [&] { return pending->remaining == 0; });
}

UPnP::Arguments UPnPClient::key(std::uint16_t port) {
  return {{"NewRemoteHost", ""}, {"NewExternalPort", std::to_string(port)}, {"NewProtocol", "TCP"}};
}

}  // namespace orva
