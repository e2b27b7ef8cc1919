// Framed throughput of a punch door's QUIC connection on loopback, beside the same through the
// local network's TLS-PSK connection: a FramedConnection on each side, the host's side sending
// 100 KB video frames as a stream does. The door is meant to carry at least 200 Mbit/s sustained,
// four times the 45 Mbit/s a stream at its best asks for; the run ends with both figures in
// Mbit/s and the median time of a door handshake (both ends ready).
//
// On a busy machine, --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true gives
// steadier medians.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "framed_pair.h"
#include "platform/allocator_tuning.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/quic_connection.h"
#include "platform/net/quic_listener.h"
#include "platform/net/test_identity.h"
#include "platform/net/tls_psk_connection.h"
#include "platform/net/tls_psk_listener.h"
#include "protocol/byte_writer.h"
#include "protocol/framed_connection.h"
#include "protocol/qba_security.h"

namespace {

using namespace orva;

constexpr std::size_t kFrameBytes = 100 * 1000;
constexpr int kFramesPerIteration = 64;

// The door's identity: a P-256 certificate made for the run.
const test::TestIdentity& door() {
  static const test::TestIdentity made = test::makeTestIdentity();
  return made;
}

// ---- A connected pair, either way in ----

std::future<void> whenReady(const net::ConnectionRef& connection) {
  auto ready = std::make_shared<std::promise<void>>();
  auto once = std::make_shared<std::once_flag>();
  connection->setStateHandler([ready, once](net::ConnectionState state, const auto&) {
    if (state == net::ConnectionState::ready) std::call_once(*once, [&] { ready->set_value(); });
    if (state == net::ConnectionState::failed) std::abort();
  });
  return ready->get_future();
}

// Both ends of one connection on queues of their own; the server's is the listener's (a door's
// connections run on the door's queue).
struct ConnectionPair {
  SerialQueueRef serverQueue = SerialQueue::make("qba.bench.door");
  SerialQueueRef clientQueue = SerialQueue::make("qba.bench.phone");
  net::ConnectionRef server;
  net::ConnectionRef client;
  std::function<void()> stopListening;

  static std::unique_ptr<ConnectionPair> quic() {
    auto pair = std::make_unique<ConnectionPair>();
    auto listener = net::QuicListener::make(QBASecurity::punchListener(door().identity), {});
    pair->connectThrough(
        *listener, pair->serverQueue, [&](std::uint16_t port) -> net::ConnectionRef {
          return net::QuicConnection::connect(
              {"127.0.0.1", port}, QBASecurity::punchListener(nullptr), door().publicKeyInfo);
        });
    return pair;
  }

  static std::unique_ptr<ConnectionPair> tls() {
    auto pair = std::make_unique<ConnectionPair>();
    const net::PreSharedKey key{"qba-d:bench", Bytes(32, 0x5a)};
    auto listener = net::TlsPskListener::make(QBASecurity::parameters({key}), std::nullopt);
    pair->connectThrough(*listener, SerialQueue::make("qba.bench.listener"),
                         [&](std::uint16_t port) -> net::ConnectionRef {
                           return net::TlsPskConnection::connect({"127.0.0.1", port}, key, {});
                         });
    return pair;
  }

  // Listens until the phone made by `dial` has come in, then stops listening.
  template <class Listener, class Dial>
  void connectThrough(Listener& listener, const SerialQueueRef& listenerQueue, const Dial& dial) {
    std::promise<std::uint16_t> bound;
    std::promise<net::ConnectionRef> accepted;
    listener.setStateHandler([&](net::ListenerState state, const auto&) {
      if (state == net::ListenerState::ready) bound.set_value(*listener.port());
    });
    listener.setNewConnectionHandler(
        [&](net::ConnectionRef connection) { accepted.set_value(std::move(connection)); });
    listener.start(listenerQueue);
    client = dial(bound.get_future().get());
    connect(accepted.get_future());
    listenerQueue->sync([&] {
      listener.setStateHandler(nullptr);
      listener.setNewConnectionHandler(nullptr);
      listener.cancel();
    });
  }

  // The phone goes first; the listener hands over what its first packet opened.
  void connect(std::future<net::ConnectionRef> accepted) {
    auto clientReady = whenReady(client);
    client->start(clientQueue);
    server = accepted.get();
    auto serverReady = whenReady(server);
    server->start(serverQueue);
    serverReady.get();
    clientReady.get();
    // The phone speaks first, as it does with its marker: a QUIC server learns of the stream
    // from its first bytes.
    std::promise<void> heard;
    client->send(SendBuffer{'m'}, nullptr);
    server->receive(1, [&](std::optional<Bytes> content, const auto&) {
      if (!content) std::abort();
      heard.set_value();
    });
    heard.get_future().get();
  }
};

// ---- Framed throughput ----

void runFramed(benchmark::State& state, std::unique_ptr<ConnectionPair> connections) {
  bench::FramedPair pair(connections->server, connections->serverQueue, connections->client,
                         connections->clientQueue, kFrameBytes);
  std::vector<Frame> frames;
  for (auto _ : state) {
    // Building the frames is the encoder's work, not the connection's.
    state.PauseTiming();
    frames.clear();
    for (int i = 0; i < kFramesPerIteration; ++i) frames.push_back(pair.frame());
    pair.expect(kFramesPerIteration);
    state.ResumeTiming();
    for (auto& frame : frames) pair.send(std::move(frame));
    pair.waitForAll();
  }
  state.SetBytesProcessed(state.iterations() * kFramesPerIteration *
                          static_cast<std::int64_t>(kFrameBytes));
}

void BM_QuicFramed100KB(benchmark::State& state) { runFramed(state, ConnectionPair::quic()); }
void BM_TlsFramed100KB(benchmark::State& state) { runFramed(state, ConnectionPair::tls()); }

// ---- The door's handshake ----

// From the phone's first packet to both ends ready, each handshake with a fresh client socket, as
// a phone comes through a door; the listener stays.
void BM_QuicHandshake(benchmark::State& state) {
  auto doorQueue = SerialQueue::make("qba.bench.door");
  auto phoneQueue = SerialQueue::make("qba.bench.phone");
  auto listener = net::QuicListener::make(QBASecurity::punchListener(door().identity), {});
  std::promise<std::uint16_t> bound;
  std::shared_ptr<std::promise<void>> serverReady;
  std::vector<net::ConnectionRef> served;  // door queue only
  listener->setStateHandler([&](net::ListenerState listenerState, const auto&) {
    if (listenerState == net::ListenerState::ready) bound.set_value(*listener->port());
  });
  listener->setNewConnectionHandler([&](net::ConnectionRef connection) {
    auto ready = serverReady;
    connection->setStateHandler([ready](net::ConnectionState connectionState, const auto&) {
      if (connectionState == net::ConnectionState::ready) ready->set_value();
    });
    connection->start(doorQueue);
    served.push_back(std::move(connection));
  });
  listener->start(doorQueue);
  const auto port = bound.get_future().get();

  std::vector<double> milliseconds;
  for (auto _ : state) {
    doorQueue->sync([&] { serverReady = std::make_shared<std::promise<void>>(); });
    auto serverDone = serverReady->get_future();
    const auto start = std::chrono::steady_clock::now();
    net::ConnectionRef client = net::QuicConnection::connect(
        {"127.0.0.1", port}, QBASecurity::punchListener(nullptr), door().publicKeyInfo);
    auto clientDone = whenReady(client);
    client->start(phoneQueue);
    clientDone.get();
    serverDone.get();
    milliseconds.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    state.PauseTiming();
    client->cancel();
    phoneQueue->sync([&] { client->setStateHandler(nullptr); });
    doorQueue->sync([&] {
      for (const auto& connection : served) {
        connection->setStateHandler(nullptr);
        connection->cancel();
      }
      served.clear();
    });
    state.ResumeTiming();
  }
  std::sort(milliseconds.begin(), milliseconds.end());
  state.counters["median_ms"] = milliseconds.empty() ? 0.0 : milliseconds[milliseconds.size() / 2];
  doorQueue->sync([&] {
    listener->setStateHandler(nullptr);
    listener->setNewConnectionHandler(nullptr);
    listener->cancel();
  });
}

// ---- The summary ----

// Prints the usual table, then the median throughput of each framed benchmark in Mbit/s, the
// door's share of the TLS figure, and the handshake's median.
class SummaryReporter final : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.run_name.function_name;
      if (const auto rate = run.counters.find("bytes_per_second"); rate != run.counters.end()) {
        figures_[name].push_back(rate->second.value * 8 / 1e6);
      }
      if (const auto median = run.counters.find("median_ms"); median != run.counters.end()) {
        figures_[name].push_back(median->second.value);
      }
    }
  }

  void printSummary() const {
    const double quic = medianOf("BM_QuicFramed100KB");
    const double tls = medianOf("BM_TlsFramed100KB");
    std::printf("\nframed 100 KB frames, loopback\n");
    std::printf("  QUIC door  %8.0f Mbit/s (target: at least 200)\n", quic);
    std::printf("  TLS-PSK    %8.0f Mbit/s\n", tls);
    if (quic > 0 && tls > 0) std::printf("  QUIC / TLS %7.0f%%\n", 100.0 * quic / tls);
    const double handshake = medianOf("BM_QuicHandshake");
    if (handshake > 0) std::printf("door handshake, median: %.2f ms\n", handshake);
  }

 private:
  double medianOf(const std::string& name) const {
    const auto found = figures_.find(name);
    if (found == figures_.end() || found->second.empty()) return 0.0;
    auto values = found->second;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }

  std::map<std::string, std::vector<double>> figures_;
};

}  // namespace

BENCHMARK(BM_QuicFramed100KB)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TlsFramed100KB)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_QuicHandshake)->UseRealTime()->Iterations(50);

int main(int argc, char** argv) {
  orva::tuneAllocatorForLargeBuffers();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary();
  benchmark::Shutdown();
  return 0;
}
