// How long a port mapping takes to set up against miniupnpd in network namespaces: discovering
// the computer's router, the look-up and the opening, with a fresh mapper each time, so the router
// in front is traced and searched for every time (targets: a median under 150 ms for one router,
// under 400 ms with a router in front); and how long quitting holds the main thread while live
// routers delete the entries (target: under 100 ms). miniupnpd refuses a private WAN address, so
// with two routers the inner one is a scripted router and miniupnpd stands in front.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "nat/port_mapper.h"
#include "nat/router_hop.h"
#include "nat/upnp_client.h"
#include "platform/dispatch/serial_queue.h"
#include "port_mapper_fixture.h"
#include "port_mapper_scripted_router.h"
#include "router_chain_lab.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::RouterChainLab;

constexpr std::uint16_t kPort = 40001;
constexpr auto kTraceSpacing = 1100ms;

template <class T>
bool finishedInTime(const Async<T>& task) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!task.isDone() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100us);
  }
  return task.isDone();
}

}  // namespace

// One lab with miniupnpd as its outermost router, and the queues of a mapper inside its host.
class PortMappingDesk {
 public:
  explicit PortMappingDesk(int routers) : lab_(routers, true) {
    if (!test::canMakeNamespaces() || !test::MiniUPnPd::installed() || !lab_.ready()) return;
    if (routers == 2) {
      inner_.emplace(lab_.router(1), RouterChainLab::lanAddress(1), test::scriptedUdn(1),
                     lab_.wanAddress(1));
    }
    daemon_.emplace(lab_, routers);
    if (!daemon_->listening()) return;
    settings_ = std::make_shared<Settings>(folder_ / "settings.json");
    settings_->set(RouterHop::kTargetKey, RouterChainLab::kTarget);
    auto queues = lab_.host().inside([] {
      return std::pair(SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive),
                       SerialQueue::make("qba.remote.router", SerialQueue::QoS::utility));
    });
    if (queues) std::tie(main_, worker_) = *queues;
  }

  bool ready() const { return main_ != nullptr; }

  // Discovery, look-up and opening with a new mapper; the mapper, when the port was mapped.
  std::shared_ptr<PortMapper> setUp() {
    const auto found =
        lab_.host().inside([] { return UPnPClient::discover(RouterChainLab::route(), {}); });
    if (!found || !found->client) return nullptr;
    auto mapper = main_->sync([&] {
      return PortMapper::make({"Vask-5e1f03a7", main_, worker_, settings_});
    });
    const auto lookUp =
        main_->sync([&] { return mapper->lookUp(*found->client, RouterChainLab::route()); });
    if (!finishedInTime(lookUp)) return nullptr;
    const auto result = main_->sync([&] { return lookUp.result(); });
    const auto* lookup = std::get_if<PortMapper::Lookup>(&result);
    if (lookup == nullptr || !lookup->way) return nullptr;
    test::ListenerStandIn listener(kPort, {});
    const auto opening =
        main_->sync([&] { return mapper->open(*lookup->way, listener.handler()); });
    if (!finishedInTime(opening)) return nullptr;
    const auto opened = main_->sync([&] { return opening.result(); });
    const auto* port = std::get_if<PortMapper::Port>(&opened);
    return port && *port ? mapper : nullptr;
  }

  void close(const std::shared_ptr<PortMapper>& mapper) {
    const auto closing = main_->sync([&] { return mapper->close(); });
    (void)finishedInTime(closing);
  }

  std::chrono::duration<double> quit(const std::shared_ptr<PortMapper>& mapper) {
    return main_->sync([&] {
      const auto start = std::chrono::steady_clock::now();
      mapper->closeBeforeQuitting();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    });
  }

 private:
  RouterChainLab lab_;
  std::optional<test::ScriptedRouter> inner_;
  std::optional<test::MiniUPnPd> daemon_;
  test::TempDir folder_;
  std::shared_ptr<Settings> settings_;
  SerialQueueRef main_;
  SerialQueueRef worker_;
};

// One lab per chain length, made at first use and let go before the program ends: the queue
// threads that talked to the routers must end while OpenSSL still frees what they hold.
std::map<int, std::unique_ptr<PortMappingDesk>>& desks() {
  static std::map<int, std::unique_ptr<PortMappingDesk>> made;
  return made;
}

namespace {

PortMappingDesk& portMappingDeskOf(int routers) {
  auto& desk = desks()[routers];
  if (!desk) desk = std::make_unique<PortMappingDesk>(routers);
  return *desk;
}

// One router and two in a row; each run timed on its own, the median over fifteen.
void onEachChain(benchmark::internal::Benchmark* runs) {
  runs->ArgName("routers")
      ->Arg(1)
      ->Arg(2)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(15)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond);
}

void BM_MappingSetUp(benchmark::State& state) {
  auto& desk = portMappingDeskOf(static_cast<int>(state.range(0)));
  if (!desk.ready()) {
    state.SkipWithError("needs root and miniupnpd");
    return;
  }
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto mapper = desk.setUp();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!mapper) {
      state.SkipWithError("the port was not mapped");
      return;
    }
    desk.close(mapper);
    // Routers send at most about one Time Exceeded a second to one address once a short burst is
    // used up; set-up passes come minutes apart, so no pass meets that limit, and neither does
    // a run here.
    std::this_thread::sleep_for(kTraceSpacing);
  }
}
BENCHMARK(BM_MappingSetUp)->Apply(onEachChain);

void BM_QuitWithLiveRouters(benchmark::State& state) {
  auto& desk = portMappingDeskOf(static_cast<int>(state.range(0)));
  if (!desk.ready()) {
    state.SkipWithError("needs root and miniupnpd");
    return;
  }
  for (auto _ : state) {
    const auto mapper = desk.setUp();
    if (!mapper) {
      state.SkipWithError("the port was not mapped");
      return;
    }
    state.SetIterationTime(desk.quit(mapper).count());
    std::this_thread::sleep_for(kTraceSpacing);
  }
}
BENCHMARK(BM_QuitWithLiveRouters)->Apply(onEachChain);

}  // namespace
}  // namespace orva

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  orva::desks().clear();
  return 0;
}
