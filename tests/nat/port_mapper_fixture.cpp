#include "port_mapper_fixture.h"

#include "nat/router_hop.h"

namespace orva::test {

std::string scriptedUdn(int index) { return "uuid:scripted-router-" + std::to_string(index); }

ListenerStandIn::ListenerStandIn(std::uint16_t first, std::vector<std::uint16_t> fresh) {
  state_->current = first;
  state_->fresh = std::move(fresh);
}

PortMapper::Listen ListenerStandIn::handler() {
  return [state = state_](bool newPort, std::function<void(PortMapper::Port)> done) {
    PortMapper::Port port;
    {
      std::lock_guard hold(state->lock);
      state->calls.push_back(newPort);
      if (newPort) {
        if (state->fresh.empty()) {
          state->current = 0;
        } else {
          state->current = state->fresh.front();
          state->fresh.erase(state->fresh.begin());
        }
      }
      if (state->current != 0) port = state->current;
    }
    done(port);
  };
}

std::vector<bool> ListenerStandIn::calls() const {
  std::lock_guard hold(state_->lock);
  return state_->calls;
}

void PortMapperOnChain::SetUp() {
  if (!canMakeNamespaces()) GTEST_SKIP() << "making network namespaces needs root";
  settings_ = std::make_shared<Settings>(folder_ / "settings.json");
  settings_->set(RouterHop::kTargetKey, RouterChainLab::kTarget);
}

void PortMapperOnChain::TearDown() {
  if (HasFailure() && daemon_) std::cerr << daemon_->log();
  mapper_.reset();
  main_.reset();
  worker_.reset();
  scripted_.clear();
  daemon_.reset();
}

void PortMapperOnChain::build(int routers, bool miniupnpd) {
  if (miniupnpd && !MiniUPnPd::installed()) GTEST_SKIP() << "no miniupnpd (scripts/setup)";
  lab_.emplace(routers, true);
  ASSERT_TRUE(lab_->ready());
  for (int index = 1; index <= routers; ++index) {
    if (miniupnpd && index == routers) break;
    scripted_.push_back(
        std::make_unique<ScriptedRouter>(lab_->router(index), RouterChainLab::lanAddress(index),
                                         scriptedUdn(index), lab_->wanAddress(index)));
    ASSERT_TRUE(scripted_.back()->listening());
  }
  if (miniupnpd) {
    daemon_.emplace(*lab_, routers);
    ASSERT_TRUE(daemon_->listening());
  }
  // Made on threads inside the host's namespace, the queues run all their work there.
  auto queues = lab_->host().inside([&] {
    return std::pair(SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive, clock_),
                     SerialQueue::make("qba.remote.router", SerialQueue::QoS::utility));
  });
  ASSERT_TRUE(queues.has_value());
  std::tie(main_, worker_) = *queues;
  makeMapper();
}

void PortMapperOnChain::makeMapper() {
  mapper_ = main_->sync([&] {
    return PortMapper::make({kName, main_, worker_, std::make_shared<Settings>(settings_->file())});
  });
}

PortMapper::Result<PortMapper::Lookup> PortMapperOnChain::lookUp() {
  const auto client = router(1).client();
  return finished<PortMapper::Result<PortMapper::Lookup>>(
             [&] { return mapper_->lookUp(client, RouterChainLab::route()); })
      .value_or(FrontRouterError::unreachable());
}

PortMapper::Result<PortMapper::Port> PortMapperOnChain::open(const WayIn& way,
                                                             ListenerStandIn& listener) {
  return finished<PortMapper::Result<PortMapper::Port>>(
             [&] { return mapper_->open(way, listener.handler()); })
      .value_or(FrontRouterError::unreachable());
}

WayIn PortMapperOnChain::wayThroughAll() {
  const auto found = lookUp();
  const auto* lookup = std::get_if<PortMapper::Lookup>(&found);
  if (lookup == nullptr || !lookup->way) {
    ADD_FAILURE() << "no way in through the lab";
    return {};
  }
  return *lookup->way;
}

void PortMapperOnChain::close() {
  const auto closing = main_->sync([&] { return mapper_->close(); });
  waitFor(closing);
}

std::optional<PortMapper::Mapped> PortMapperOnChain::mapped() {
  return main_->sync([&] { return mapper_->mapped(); });
}

std::optional<Date> PortMapperOnChain::lastMappedAt() {
  return main_->sync([&] { return mapper_->lastMappedAt(); });
}

int PortMapperOnChain::routersFoundInFront() const {
  int found = 0;
  for (const auto& message : log_.messages(LogCategory::remote)) {
    if (message.starts_with("router in front found")) ++found;
  }
  return found;
}

}  // namespace orva::test
