#include "nat/stun_exchange.h"

#include <utility>

#include "platform/check.h"
#include "platform/crypto/secure_random.h"
#include "platform/net/interface_addresses.h"
#include "platform/net/interface_shapes.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

constexpr Duration kRepeatAfter = 500ms;

STUN::TransactionID freshTransactionID() {
  STUN::TransactionID id{};
  SecureRandom::fill(id);
  return id;
}

std::string wholeSeconds(Duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

}  // namespace

void StunExchange::start(net::DatagramPortRef port, const StunService& service, Question question,
                         Completion completion) {
  check(port->queue()->isCurrent(), "a STUN exchange starts on its port's queue");
  check(service.resolver != nullptr, "a STUN exchange needs a resolver");
  std::make_shared<StunExchange>(std::move(port), service, std::move(question),
                                 std::move(completion))
      ->begin();
}

StunExchange::StunExchange(net::DatagramPortRef port, StunService service, Question question,
                           Completion completion)
    : port_(std::move(port)),
      service_(std::move(service)),
      question_(std::move(question)),
      id_(freshTransactionID()),
      completion_(std::move(completion)) {}

void StunExchange::begin() {
  keepAlive_ = shared_from_this();
  const auto queue = port_->queue();
  started_ = queue->clock().uptime();
  const auto readyWait = question_.readyWait.value_or(defaultReadyWait(question_.network));
  const auto local = port_->localEndpoint();
  trace("start on " + std::string(text(question_.network)) + " from local port " +
        std::to_string(local ? local->port : 0) + ", waits " + wholeSeconds(readyWait) +
        " s for the network");
  tracePath();
  trace("preparing");

  readyDeadline_ = queue->asyncAfter(readyWait, [weak = weak_from_this()] {
    if (auto self = weak.lock(); self && !self->isReady_) self->fail();
  });
  service_.resolver->resolveIPv4(service_.host, queue,
                                 [weak = weak_from_this()](std::optional<std::string> address) {
                                   if (auto self = weak.lock()) self->resolved(address);
                                 });
}

void StunExchange::resolved(const std::optional<std::string>& address) {
  if (!completion_) return;
  if (!address) {
    trace("failed(no IPv4 address for " + service_.host + ")");
    fail();
    return;
  }
  setProblem(ProbePath::Problem::none);
  ready(*address);
}

void StunExchange::ready(const std::string& address) {
  if (!port_->localEndpoint()) {
    trace("local port not told");
    finish(ProbeFailure::wrongPort);
    return;
  }
  isReady_ = true;
  trace("ready");
  server_ = net::Endpoint{address, question_.serverPort};
  port_->setReceiver([weak = weak_from_this()](const net::Endpoint&, ByteView datagram) {
    if (auto self = weak.lock()) self->heard(datagram);
  });
  sendRequest(true);
  const auto queue = port_->queue();
  repeat_ = queue->asyncAfter(kRepeatAfter, [weak = weak_from_this()] {
    if (auto self = weak.lock(); self && self->completion_) self->sendRequest(false);
  });
  answerDeadline_ = queue->asyncAfter(question_.answerTimeout, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->fail();
  });
}

void StunExchange::sendRequest(bool first) {
  port_->send(*server_, STUN::bindingRequest(id_),
              [weak = weak_from_this(), first](const std::optional<net::NetError>& error) {
                auto self = weak.lock();
                if (!self || !self->completion_ || !error) return;
                const int code = error->kind == net::NetError::Kind::system ? error->code : 0;
                self->setProblem(ProbePath::problemOfSendError(code));
                // The request never left: there is nothing to wait for.
                if (first) {
                  self->trace("failed(" + error->description + ")");
                  self->fail();
                }
              });
}

void StunExchange::heard(ByteView datagram) {
  if (!completion_) return;
  if (auto mapped = STUN::mappedAddress(datagram, id_)) finish(std::move(*mapped));
}

void StunExchange::setProblem(ProbePath::Problem problem) {
  if (path_.problem == problem) return;
  path_.problem = problem;
  tracePath();
}

void StunExchange::fail() { finish(probeFailureFrom(path_)); }

void StunExchange::finish(Result result) {
  if (!completion_) return;
  auto completion = std::exchange(completion_, nullptr);
  if (const auto* mapped = std::get_if<STUN::Mapped>(&result)) {
    const bool seenAsIPv6 = mapped->address.find(':') != std::string::npos;
    trace(std::string("answered (seen outside as ") + (seenAsIPv6 ? "IPv6" : "IPv4") + ")");
  } else if (question_.trace) {
    trace("gave up: " + std::string(text(std::get<ProbeFailure>(result))) + " \u00B7 path " +
          diagnosticSummary(path_, net::InterfaceAddresses::read(), net::InterfaceShapes::read()));
  }
  for (const auto& timer : {readyDeadline_, repeat_, answerDeadline_}) {
    if (timer) timer->cancel();
  }
  if (isReady_) port_->setReceiver(nullptr);
  // The exchange may go once its completion has run.
  const auto self = std::exchange(keepAlive_, nullptr);
  completion(std::move(result));
}

void StunExchange::trace(const std::string& message) const {
  if (!question_.trace) return;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      port_->queue()->clock().uptime() - started_);
  question_.trace("STUN IPv4 :" + std::to_string(question_.serverPort) + " +" +
                  std::to_string(elapsed.count()) + " ms " + message);
}

void StunExchange::tracePath() const {
  if (!question_.trace) return;
  trace("path " +
        diagnosticSummary(path_, net::InterfaceAddresses::read(), net::InterfaceShapes::read()));
}

}  // namespace orva
