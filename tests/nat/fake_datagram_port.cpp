#include "fake_datagram_port.h"

#include <cstring>

#include "platform/net/stun_datagram.h"
#include "stun_messages.h"

namespace orva::test {

FakeDatagramPort::FakeDatagramPort(SerialQueueRef queue, std::optional<net::Endpoint> local)
    : queue_(std::move(queue)), local_(std::move(local)) {}

void FakeDatagramPort::failSendsToPort(std::uint16_t port, SendOutcome outcome) {
  std::lock_guard guard(lock_);
  portOutcomes_[port] = outcome;
}

void FakeDatagramPort::failSendsToHost(const std::string& host, SendOutcome outcome) {
  std::lock_guard guard(lock_);
  hostOutcomes_[host] = outcome;
}

void FakeDatagramPort::answerStunOn(std::uint16_t serverPort, StunAnswer answer) {
  std::lock_guard guard(lock_);
  stunAnswers_[serverPort] = std::move(answer);
}

std::optional<FakeDatagramPort::SendOutcome> FakeDatagramPort::outcomeFor(const net::Endpoint& to) {
  std::optional<SendOutcome> outcome;
  if (auto found = portOutcomes_.find(to.port); found != portOutcomes_.end()) {
    outcome = found->second;
  } else if (auto byHost = hostOutcomes_.find(to.host); byHost != hostOutcomes_.end()) {
    outcome = byHost->second;
  }
  const int earlier = sendsSoFar_[to.host + ":" + std::to_string(to.port)]++;
  if (outcome && earlier < outcome->succeedFirst) return std::nullopt;
  return outcome;
}

void FakeDatagramPort::send(const net::Endpoint& to, Bytes datagram, SendCompletion completion) {
  std::optional<SendOutcome> outcome;
  std::optional<StunAnswer> answer;
  {
    std::lock_guard guard(lock_);
    sent_.push_back({to, datagram, queue_->clock().uptime()});
    outcome = outcomeFor(to);
    if (auto found = stunAnswers_.find(to.port); found != stunAnswers_.end()) {
      answer = found->second;
    }
    if (outcome && outcome->hangs) {
      hanging_.push_back(std::move(completion));
      return;
    }
  }
  std::optional<net::NetError> error;
  if (outcome && outcome->error) {
    error = net::NetError{net::NetError::Kind::system, *outcome->error,
                          std::strerror(*outcome->error), std::nullopt};
  }
  queue_->async([completion = std::move(completion), error] {
    if (completion) completion(error);
  });
  if (answer && !error && net::looksLikeStun(datagram)) {
    queue_->async([this, to, reply = answerTo(datagram, answer->address, answer->port)] {
      deliver(to, reply);
    });
  }
}

void FakeDatagramPort::setReceiver(Receiver receiver) {
  std::lock_guard guard(lock_);
  receiver_ = std::move(receiver);
}

void FakeDatagramPort::deliver(const net::Endpoint& from, const Bytes& datagram) {
  Receiver receiver;
  {
    std::lock_guard guard(lock_);
    receiver = receiver_;
  }
  if (receiver) receiver(from, datagram);
}

std::vector<FakeDatagramPort::Sent> FakeDatagramPort::sent() const {
  std::lock_guard guard(lock_);
  return sent_;
}

std::vector<FakeDatagramPort::Sent> FakeDatagramPort::sentTo(std::uint16_t port) const {
  std::vector<Sent> matching;
  for (auto& one : sent()) {
    if (one.to.port == port) matching.push_back(one);
  }
  return matching;
}

bool FakeDatagramPort::hasReceiver() const {
  std::lock_guard guard(lock_);
  return static_cast<bool>(receiver_);
}

void FakeHostResolver::add(const std::string& host, const std::string& address) {
  std::lock_guard guard(lock_);
  addresses_[host] = address;
}

void FakeHostResolver::hang(const std::string& host, int from) {
  std::lock_guard guard(lock_);
  hangFrom_[host] = from;
}

void FakeHostResolver::resolveIPv4(std::string host, QueueRef queue, Completion completion) {
  std::optional<std::string> address;
  {
    std::lock_guard guard(lock_);
    const int earlier = lookups_[host]++;
    if (auto hang = hangFrom_.find(host); hang != hangFrom_.end() && earlier >= hang->second) {
      held_.push_back(std::move(completion));
      return;
    }
    if (auto found = addresses_.find(host); found != addresses_.end()) address = found->second;
  }
  queue->async([completion = std::move(completion), address] { completion(address); });
}

}  // namespace orva::test
