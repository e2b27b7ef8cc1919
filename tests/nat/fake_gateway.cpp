#include "fake_gateway.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <tuple>

namespace orva::test {
namespace {

// How often the serving threads look whether the gateway is going away.
constexpr int kPollMs = 20;

sockaddr_in addressOf(const std::string& dotted, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, dotted.c_str(), &address.sin_addr);
  return address;
}

int searchSocketOn(const std::string& interface) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  const auto any = addressOf("0.0.0.0", 1900);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    close(fd);
    return -1;
  }
  ip_mreqn group{};
  inet_pton(AF_INET, "239.255.255.250", &group.imr_multiaddr);
  group.imr_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
  setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group);
  return fd;
}

int httpSocketOn(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const auto any = addressOf("0.0.0.0", port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool readable(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  return poll(&waiting, 1, kPollMs) > 0;
}

std::string lowercased(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::optional<FakeGateway::Request> parseHead(const std::string& head) {
  FakeGateway::Request request;
  std::size_t lineEnd = head.find("\r\n");
  const std::string first = head.substr(0, lineEnd);
  const auto space = first.find(' ');
  const auto secondSpace = first.find(' ', space + 1);
  if (space == std::string::npos || secondSpace == std::string::npos) return std::nullopt;
  request.method = first.substr(0, space);
  request.path = first.substr(space + 1, secondSpace - space - 1);
  while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
    const auto start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const auto line =
        head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.headers[lowercased(line.substr(0, colon))] = value;
  }
  return request;
}

void sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const auto count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return;
    sent += static_cast<std::size_t>(count);
  }
}

}  // namespace

FakeGateway::FakeGateway(const NetworkNamespace& place, const std::string& interface, int httpPort)
    : place_(place) {
  const auto sockets = place.inside(
      [&] { return std::pair<int, int>(searchSocketOn(interface), httpSocketOn(httpPort)); });
  if (sockets) std::tie(searchSocket_, httpSocket_) = *sockets;
  handler_ = [](const Request&) { return Reply{404, "", false}; };
  if (searchSocket_ >= 0) searchThread_ = std::thread([this] { serveSearches(); });
  if (httpSocket_ >= 0) httpThread_ = std::thread([this] { serveHttp(); });
}

FakeGateway::~FakeGateway() {
  stopping_ = true;
  if (searchThread_.joinable()) searchThread_.join();
  if (httpThread_.joinable()) httpThread_.join();
  for (auto& connection : connections_) connection.join();
  if (searchSocket_ >= 0) close(searchSocket_);
  if (httpSocket_ >= 0) close(httpSocket_);
}

void FakeGateway::setSearchAnswers(std::vector<SearchAnswer> answers) {
  std::lock_guard hold(lock_);
  answers_ = std::move(answers);
}

void FakeGateway::setHandler(std::function<Reply(const Request&)> handler) {
  std::lock_guard hold(lock_);
  handler_ = std::move(handler);
}

std::vector<FakeGateway::Request> FakeGateway::requests() const {
  std::lock_guard hold(lock_);
  return requests_;
}

std::vector<std::string> FakeGateway::searchesTo() const {
  std::lock_guard hold(lock_);
  return searchesTo_;
}

void FakeGateway::serveSearches() {
  while (!stopping_) {
    if (!readable(searchSocket_)) continue;
    char buffer[2048];
    char control[256];
    sockaddr_in sender{};
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const auto received = recvmsg(searchSocket_, &message, 0);
    if (received <= 0) continue;
    std::string destination;
    for (auto* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(header), sizeof info);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
        destination = text;
      }
    }
    std::vector<SearchAnswer> answers;
    {
      std::lock_guard hold(lock_);
      searchesTo_.push_back(destination);
      answers = answers_;
    }
    // From port 1900, as a router answers: through a NAT only an answer from the port the search
    // went to finds its way back.
    for (const auto& answer : answers) sendFrom(answer.from, answer.text, sender);
  }
}

void FakeGateway::sendFrom(const std::string& from, const std::string& text,
                           const sockaddr_in& to) const {
  iovec part{const_cast<char*>(text.data()), text.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message{};
  message.msg_name = const_cast<sockaddr_in*>(&to);
  message.msg_namelen = sizeof to;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  auto* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo source{};
  inet_pton(AF_INET, from.c_str(), &source.ipi_spec_dst);
  std::memcpy(CMSG_DATA(header), &source, sizeof source);
  sendmsg(searchSocket_, &message, 0);
}

void FakeGateway::serveHttp() {
  while (!stopping_) {
    if (!readable(httpSocket_)) continue;
    const int connection = accept4(httpSocket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    connections_.emplace_back([this, connection] { answer(connection); });
  }
}

void FakeGateway::answer(int connection) {
  std::string received;
  std::optional<Request> request;
  std::size_t bodyLength = 0;
  std::size_t headEnd = std::string::npos;
  while (!stopping_) {
    if (headEnd != std::string::npos && received.size() >= headEnd + 4 + bodyLength) break;
    if (!readable(connection)) continue;
    char buffer[4096];
    const auto count = recv(connection, buffer, sizeof buffer, 0);
    if (count <= 0) break;
    received.append(buffer, static_cast<std::size_t>(count));
    if (headEnd == std::string::npos) {
      headEnd = received.find("\r\n\r\n");
      if (headEnd == std::string::npos) continue;
      request = parseHead(received.substr(0, headEnd + 2));
      if (!request) break;
      const auto length = request->headers.find("content-length");
      if (length != request->headers.end()) bodyLength = std::stoul(length->second);
    }
  }
  if (request && headEnd != std::string::npos) {
    request->body = received.substr(headEnd + 4);
    std::function<Reply(const Request&)> handler;
    {
      std::lock_guard hold(lock_);
      requests_.push_back(*request);
      handler = handler_;
    }
    const auto reply = handler(*request);
    if (reply.silent) {
      while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    } else {
      sendAll(connection, "HTTP/1.1 " + std::to_string(reply.status) +
                              " Answer\r\nContent-Type: text/xml\r\nContent-Length: " +
                              std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                              reply.body);
    }
  }
  close(connection);
}

std::string searchAnswerText(const std::string& location) {
  return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
         "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
         "USN: uuid:fake::urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nEXT:\r\n"
         "SERVER: Test/1.0 UPnP/1.0 Fake/1.0\r\nLOCATION: " +
         location + "\r\n\r\n";
}

std::string descriptionText(const std::string& udn, const std::string& controlURL) {
  return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
         "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><UDN>" +
         udn +
         "</UDN><deviceList><device><deviceList><device><serviceList><service><serviceType>"
         "urn:schemas-upnp-org:service:WANIPConnection:1</serviceType><controlURL>" +
         controlURL +
         "</controlURL></service></serviceList></device></deviceList></device></deviceList>"
         "</device></root>";
}

std::string soapAnswer(const std::string& action,
                       const std::vector<std::pair<std::string, std::string>>& values) {
  std::string body =
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<s:Body><u:" +
      action + "Response xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">";
  for (const auto& [name, value] : values) body += "<" + name + ">" + value + "</" + name + ">";
  return body + "</u:" + action + "Response></s:Body></s:Envelope>";
}

std::string soapFault(int code) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
         "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
         std::to_string(code) +
         "</errorCode><errorDescription>Refused</errorDescription></UPnPError></detail>"
         "</s:Fault></s:Body></s:Envelope>";
}

}  // namespace orva::test
