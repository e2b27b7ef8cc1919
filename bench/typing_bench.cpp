// A long text from the phone typed through XTEST on an Xvfb of the bench's own, as a session types
// it: how many characters a second reach the server, and the longest the session's queue kept
// other work waiting meanwhile (a probe posted every millisecond; target: under 20 ms). Sixty
// thousand Latin characters with Shift and punctuation, and a thousand syllables on a lent key.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "environment/private_x_server.h"
#include "media/input_injector.h"
#include "media/text_typing.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/x11/xtest_input_events.h"

namespace orva {
namespace {

using Steady = std::chrono::steady_clock;

x11::test::PrivateXServer& server() {
  static x11::test::PrivateXServer made(1280, 720);
  return made;
}

// Posts a probe to the queue every millisecond until told to stop; the longest a probe waited.
class QueueProbe {
 public:
  explicit QueueProbe(SerialQueueRef queue) : queue_(std::move(queue)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const auto posted = Steady::now();
        std::promise<void> ran;
        queue_->async([&] {
          const auto waited = Steady::now() - posted;
          auto longest = longest_.load();
          while (waited.count() > longest &&
                 !longest_.compare_exchange_weak(longest, waited.count())) {
          }
          ran.set_value();
        });
        ran.get_future().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~QueueProbe() { stopNow(); }
  void stopNow() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double longestMilliseconds() const {
    return std::chrono::duration<double, std::milli>(Steady::duration(longest_.load())).count();
  }

 private:
  SerialQueueRef queue_;
  std::atomic<bool> stop_ = false;
  std::atomic<Steady::duration::rep> longest_ = 0;
  std::thread thread_;
};

void typeText(benchmark::State& state, const std::string& piece, int times, int characters) {
  if (server().displayName().empty()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  const auto queue = SerialQueue::make("qba.session", SerialQueue::QoS::userInteractive);
  auto events = std::make_shared<x11::XTestInputEvents>(server().displayName());
  auto injector = std::make_shared<InputInjector>(events, systemClock());
  auto typing = TextTyping::make(queue, injector);
  double longest = 0;
  for (auto _ : state) {
    QueueProbe probe(queue);
    std::promise<void> typed;
    queue->async([&] { typing->type(text, [&] { typed.set_value(); }); });
    typed.get_future().wait();
    queue->sync([&] { events->awaitServer(); });
    probe.stopNow();
    longest = std::max(longest, probe.longestMilliseconds());
  }
  state.counters["characters_per_second"] =
      benchmark::Counter(static_cast<double>(characters) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["longest_wait_ms"] = longest;
}

void BM_SixtyThousandLatinCharacters(benchmark::State& state) {
  typeText(state, "The quick brown fox, 12 JUMPS over the lazy dog! ", 1225, 1225 * 49);
}
BENCHMARK(BM_SixtyThousandLatinCharacters)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_AThousandSyllables(benchmark::State& state) { typeText(state, "가", 1000, 1000); }
BENCHMARK(BM_AThousandSyllables)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace orva

BENCHMARK_MAIN();
