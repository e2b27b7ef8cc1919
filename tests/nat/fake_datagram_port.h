#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "platform/net/datagram_port.h"
#include "platform/net/host_resolver.h"

namespace orva::test {

// A datagram port in memory: it records what is sent (and when, on the queue's clock), ends
// sends as the test says, and lets the test play datagrams to the receiver. Sends and receiver
// calls happen on the queue; the test reads the records after the clock has settled.
class FakeDatagramPort final : public net::DatagramPort {
 public:
  struct Sent {
    net::Endpoint to;
    Bytes datagram;
    Uptime at;
  };

  // How a send to a given port ends: nothing means it succeeds; a value is the errno it fails
  // with; `hangs` means its completion never comes.
  struct SendOutcome {
    std::optional<int> error;
    bool hangs = false;
    int succeedFirst = 0;  // this many sends succeed before the outcome holds
  };

  // Answers requests the way a STUN server at `from` would: with this mapped endpoint.
  struct StunAnswer {
    std::string address;
    std::uint16_t port = 0;
  };

  FakeDatagramPort(SerialQueueRef queue, std::optional<net::Endpoint> local);

  SerialQueueRef queue() const override { return queue_; }
  void send(const net::Endpoint& to, Bytes datagram, SendCompletion completion) override;
  void setReceiver(Receiver receiver) override;
  std::optional<net::Endpoint> localEndpoint() const override { return local_; }

  // Scripts, set before the probe starts. A send's outcome is looked up by the destination's
  // port, then by its host.
  void failSendsToPort(std::uint16_t port, SendOutcome outcome);
  void failSendsToHost(const std::string& host, SendOutcome outcome);
  // Every request to `serverPort` is answered at once with `answer`.
  void answerStunOn(std::uint16_t serverPort, StunAnswer answer);

  // Plays a datagram to whoever listens now; call it on the queue.
  void deliver(const net::Endpoint& from, const Bytes& datagram);

  std::vector<Sent> sent() const;
  std::vector<Sent> sentTo(std::uint16_t port) const;
  bool hasReceiver() const;

 private:
  std::optional<SendOutcome> outcomeFor(const net::Endpoint& to);

  const SerialQueueRef queue_;
  const std::optional<net::Endpoint> local_;
  mutable std::mutex lock_;
  std::vector<Sent> sent_;
  std::map<std::uint16_t, SendOutcome> portOutcomes_;
  std::map<std::string, SendOutcome> hostOutcomes_;
  std::map<std::string, int> sendsSoFar_;  // by port and host
  std::map<std::uint16_t, StunAnswer> stunAnswers_;
  std::vector<SendCompletion> hanging_;  // kept, never called
  Receiver receiver_;
};

// A name service in memory: known names answer on the caller's queue, unknown ones answer
// nothing found, and names marked as hanging never answer.
class FakeHostResolver final : public net::HostResolver {
 public:
  void add(const std::string& host, const std::string& address);
  // Lookups of `host` from the `from`-th on (counting from 0) never answer.
  void hang(const std::string& host, int from = 0);

  void resolveIPv4(std::string host, QueueRef queue, Completion completion) override;

 private:
  std::mutex lock_;
  std::map<std::string, std::string> addresses_;
  std::map<std::string, int> hangFrom_;
  std::map<std::string, int> lookups_;
  std::vector<Completion> held_;
};

}  // namespace orva::test
