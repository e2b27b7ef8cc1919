// How long screen fit's two display changes take on an Xorg with the dummy driver: a virtual
// display of a phone's shape made until the arranger sees it online (target: a median under
// 150 ms), and the monitor made to mirror it until the displays read as mirrored (target: a median
// under 100 ms). The server is one of the bench's own; every run starts from its first layout.

#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <optional>

#include "displays/display_arranger.h"
#include "displays/virtual_display.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/x11/display_id.h"
#include "platform/x11/randr_display_services.h"
#include "private_xorg_server.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

const std::uint32_t kDummy0 = x11::DisplayId::ofName("DUMMY0");
const VirtualDisplay::Settings kPhone{"ORVA", 2342, 1080, 60, false, 540.8, 249.4, 1, 1};

struct Desk {
  Desk() {
    if (server.displayName().empty()) return;
    auto opened = x11::RandrDisplayServices::open(server.displayName(), folder.path());
    if (auto* made = std::get_if<std::shared_ptr<x11::RandrDisplayServices>>(&opened)) {
      services = *made;
      arranger = std::make_unique<DisplayArranger>(services);
    }
  }

  bool waitUntilOnline(std::uint32_t id) {
    std::promise<bool> answer;
    arranger->waitUntilOnline(id, 60, main, [&](bool online) { answer.set_value(online); });
    return answer.get_future().get();
  }

  x11::test::PrivateXorgServer server;
  test::TempDir folder;
  SerialQueueRef main = SerialQueue::make("qba.main");
  std::shared_ptr<x11::RandrDisplayServices> services;
  std::unique_ptr<DisplayArranger> arranger;
};

Desk& desk() {
  static Desk made;
  return made;
}

void BM_CreateUntilOnline(benchmark::State& state) {
  auto& bench = desk();
  if (!bench.services) {
    state.SkipWithError("no Xorg with the dummy driver");
    return;
  }
  for (auto _ : state) {
    auto display = VirtualDisplay::make(bench.services, kPhone, bench.main);
    if (!display || !bench.waitUntilOnline(display->displayID())) {
      state.SkipWithError("the virtual display did not come online");
      return;
    }
    state.PauseTiming();
    display.reset();
    state.ResumeTiming();
  }
}

void BM_MirrorUntilSettled(benchmark::State& state) {
  auto& bench = desk();
  if (!bench.services) {
    state.SkipWithError("no Xorg with the dummy driver");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto display = VirtualDisplay::make(bench.services, kPhone, bench.main);
    if (!display) {
      state.SkipWithError("no virtual display");
      return;
    }
    const auto id = display->displayID();
    const std::map<std::uint32_t, ScreenFitLayout::Rect> origins = {{id, {0, 0, 2342, 1080}},
                                                                    {kDummy0, {0, 0, 2342, 1080}}};
    state.ResumeTiming();
    const auto result = bench.arranger->mirror({kDummy0, id}, origins, std::nullopt);
    bool settled = false;
    for (int look = 0; look < 100 && !settled; ++look) {
      for (const auto& screen : bench.arranger->screens()) {
        if (screen.id == kDummy0 && screen.mirrors == id) settled = true;
      }
    }
    state.PauseTiming();
    bench.services->restorePermanent();
    display.reset();
    state.ResumeTiming();
    if (!std::holds_alternative<DisplayArranger::Mirrored>(result) || !settled) {
      state.SkipWithError("the monitor did not mirror");
      return;
    }
  }
}

BENCHMARK(BM_CreateUntilOnline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MirrorUntilSettled)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace orva
