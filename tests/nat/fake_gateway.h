#pragma once

#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network_namespace.h"

namespace orva::test {

// A scripted router inside a test's namespace: an SSDP responder and an HTTP server whose
// answers the test writes. Its sockets are made inside the namespace, then served from threads
// of the test program; everything stops with the object.
class FakeGateway {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
  };

  struct Reply {
    int status = 200;
    std::string body;
    bool silent = false;  // keep the connection open and never answer
  };

  // One search answer: sent from `from` (an address of the namespace) to whoever searched.
  struct SearchAnswer {
    std::string from;
    std::string text;
  };

  // Listens for searches on port 1900 of every address (the multicast group joined on
  // `interface`) and for HTTP on `httpPort`.
  FakeGateway(const NetworkNamespace& place, const std::string& interface, int httpPort);
  ~FakeGateway();
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  bool listening() const { return searchSocket_ >= 0 && httpSocket_ >= 0; }

  // Answers to every search request; none by default.
  void setSearchAnswers(std::vector<SearchAnswer> answers);
  // Answers to every HTTP request; 404 by default.
  void setHandler(std::function<Reply(const Request&)> handler);

  std::vector<Request> requests() const;
  // The search requests received, each as the address it was sent to.
  std::vector<std::string> searchesTo() const;

 private:
  void serveSearches();
  // Sends from the search socket with `from` as the source address.
  void sendFrom(const std::string& from, const std::string& text, const sockaddr_in& to) const;
  void serveHttp();
  void answer(int connection);

  const NetworkNamespace& place_;
  int searchSocket_ = -1;
  int httpSocket_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::vector<SearchAnswer> answers_;
  std::function<Reply(const Request&)> handler_;
  std::vector<Request> requests_;
  std::vector<std::string> searchesTo_;
  std::vector<std::thread> connections_;
  std::thread searchThread_;
  std::thread httpThread_;
};

// A search answer naming a description URL.
std::string searchAnswerText(const std::string& location);

// A description of one router with one WAN IP connection service.
std::string descriptionText(const std::string& udn, const std::string& controlURL);

// A SOAP answer of one action with these values.
std::string soapAnswer(const std::string& action,
                       const std::vector<std::pair<std::string, std::string>>& values);

// A SOAP fault carrying a UPnP error code.
std::string soapFault(int code);

}  // namespace orva::test
