#include "platform/net/system_host_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>

namespace orva::net {
namespace {

std::optional<std::string> dottedText(const in_addr& address) {
  std::array<char, INET_ADDRSTRLEN> text{};
  if (inet_ntop(AF_INET, &address, text.data(), text.size()) == nullptr) return std::nullopt;
  return std::string(text.data());
}

std::optional<std::string> literalIPv4(const std::string& host) {
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return std::nullopt;
  return dottedText(address);
}

std::optional<std::string> lookUp(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> address;
  for (const addrinfo* entry = found; entry != nullptr && !address; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
      address = dottedText(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
    }
  }
  freeaddrinfo(found);
  return address;
}

}  // namespace

SystemHostResolver::SystemHostResolver()
    : worker_(SerialQueue::make("qba.resolve", SerialQueue::QoS::utility)) {}

void SystemHostResolver::resolveIPv4(std::string host, QueueRef queue, Completion completion) {
  if (auto literal = literalIPv4(host)) {
    queue->async([completion = std::move(completion), literal = std::move(literal)] {
      completion(literal);
    });
    return;
  }
  worker_->async([host = std::move(host), queue = std::move(queue),
                  completion = std::move(completion)]() mutable {
    auto address = lookUp(host);
    queue->async([completion = std::move(completion), address = std::move(address)] {
      completion(address);
    });
  });
}

}  // namespace orva::net
