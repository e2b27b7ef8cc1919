// What a hop onto a serial queue costs: every frame, acknowledgement and input event takes one.
#include <benchmark/benchmark.h>

#include <atomic>

#include "platform/dispatch/serial_queue.h"

namespace {

void BM_AsyncThroughput(benchmark::State& state) {
  auto queue = orva::SerialQueue::make("qba.bench");
  std::atomic<std::int64_t> done = 0;
  for (auto _ : state) {
    queue->async([&] { done.fetch_add(1, std::memory_order_relaxed); });
  }
  queue->sync([] {});
  state.SetItemsProcessed(done.load());
}
BENCHMARK(BM_AsyncThroughput);

void BM_SyncRoundTrip(benchmark::State& state) {
  auto queue = orva::SerialQueue::make("qba.bench");
  int value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(queue->sync([&] { return ++value; }));
}
BENCHMARK(BM_SyncRoundTrip);

}  // namespace
