#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orva::test {

// A rendezvous server of our own, on 127.0.0.1 (or another address), plain or over TLS, with a
// thread of its own.
//
// The host door "/v1/r/" + room + "/host" takes a computer with "Authorization: ORVA-Host" and
// its host token, "X-ORVA-Guest" (64 lowercase hex) and "X-ORVA-Version: 1", and opens the room;
// a later host of the room must show the same token (else 403). The guest door (the test
// phone's) "/v1/r/" + room + "/guest" takes "Authorization: ORVA-Guest" and a token whose hex
// SHA-256 is the room's guest hash (else 403; 404 without the room). Offers from guests go to
// the room's host, answers from the host to its guests; "forget" from the host deletes the room;
// "ping" gets "pong". The test can make it refuse upgrades, keep pongs back, send any text and
// close the hosts' connections with a code.
class RendezvousServer {
 public:
  struct Tls {
    std::string certificatePem;
    std::string keyPem;
  };

  // An upgrade request as it arrived, with what the server answered (101 when it took it).
  struct Upgrade {
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::optional<std::string> serverName;       // the TLS client's SNI
    int status = 0;
  };

  // `address`: where it listens; another one than loopback only from a thread inside the network
  // namespace that has it.
  explicit RendezvousServer(std::optional<Tls> tls = std::nullopt,
                            const std::string& address = "127.0.0.1");
  ~RendezvousServer();
  RendezvousServer(const RendezvousServer&) = delete;
  RendezvousServer& operator=(const RendezvousServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:port/" or "https://...", as the host's setting names the server.
  std::string baseURL(const std::string& host = "127.0.0.1") const;
  // The same with "ws" or "wss", for the test phone.
  std::string socketURL(const std::string& host = "127.0.0.1") const;

  // --- commands; each has taken effect when it returns ---

  // Answers every later upgrade request with this status; none takes them again.
  void refuseUpgrades(std::optional<int> status);
  // Host connections opened from now on are never read, so their pings go unanswered (and
  // their texts unseen). False lets later ones be read again.
  void withholdPongs(bool withhold);
  void sendToHosts(const std::string& text);
  // All of them, in order, at once: as fast as the hosts take them.
  void sendToHosts(const std::vector<std::string>& texts);
  void closeHosts(std::uint16_t code);

  // --- what it saw ---

  std::vector<Upgrade> upgrades() const;
  // Texts the hosts sent, in order.
  std::vector<std::string> hostTexts() const;
  // Close codes the hosts sent when they closed.
  std::vector<std::uint16_t> hostCloseCodes() const;
  std::size_t tlsFailures() const;
  bool hasRoom(const std::string& roomID) const;
  std::size_t openHosts() const;
  // Texts for the hosts not yet taken by their sockets.
  std::size_t unsentToHosts() const;

  // The server's own thread and state; its connections reach it directly.
  class Core;

 private:
  std::unique_ptr<Core> core_;
};

}  // namespace orva::test
