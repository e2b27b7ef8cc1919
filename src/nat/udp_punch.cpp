#include "nat/udp_punch.h"

#include <utility>

#include "platform/check.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

constexpr Duration kLongestPerEndpoint = 1s;

}  // namespace

void UdpPunch::start(net::DatagramPortRef port, const std::vector<RemoteEndpoint>& endpoints,
                     std::function<void()> completion) {
  check(port->queue()->isCurrent(), "a punch starts on its port's queue");
  std::make_shared<UdpPunch>(std::move(port), std::move(completion))->begin(endpoints);
}

UdpPunch::UdpPunch(net::DatagramPortRef port, std::function<void()> completion)
    : port_(std::move(port)), completion_(std::move(completion)) {}

void UdpPunch::begin(const std::vector<RemoteEndpoint>& endpoints) {
  for (const auto& endpoint : endpoints) {
    if (endpoint.port == 0) continue;
    Target target;
    target.endpoint = {endpoint.address, endpoint.port};
    targets_.push_back(std::move(target));
  }
  pending_ = targets_.size();
  keepAlive_ = shared_from_this();
  if (targets_.empty()) {
    keepAlive_.reset();
    port_->queue()->async([completion = std::move(completion_)] {
      if (completion) completion();
    });
    return;
  }
  for (std::size_t target = 0; target < targets_.size(); ++target) punch(target);
}

void UdpPunch::punch(std::size_t target) {
  targets_[target].deadline =
      port_->queue()->asyncAfter(kLongestPerEndpoint, [weak = weak_from_this(), target] {
        if (auto self = weak.lock()) self->targetDone(target);
      });
  for (int i = 0; i < kDatagramsPerEndpoint; ++i) {
    port_->send(targets_[target].endpoint, Bytes(kDatagram.begin(), kDatagram.end()),
                [weak = weak_from_this(), target](const std::optional<net::NetError>&) {
                  if (auto self = weak.lock()) self->sendHandled(target);
                });
  }
}

// Send errors are not reported: a punch that did not leave only means the phone may not get in.
void UdpPunch::sendHandled(std::size_t target) {
  if (++targets_[target].sendsHandled == kDatagramsPerEndpoint) targetDone(target);
}

void UdpPunch::targetDone(std::size_t target) {
  auto& done = targets_[target];
  if (done.done) return;
  done.done = true;
  if (done.deadline) done.deadline->cancel();
  if (--pending_ > 0) return;
  auto completion = std::exchange(completion_, nullptr);
  const auto self = std::exchange(keepAlive_, nullptr);
  if (completion) completion();
}

}  // namespace orva
