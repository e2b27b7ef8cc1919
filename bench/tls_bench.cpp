// Loopback throughput of 1 MB messages, server to client, through a bare blocking OpenSSL loop
// with the same suite, through TlsPskConnection, and through a FramedConnection on each side. The
// connection is meant to cost little over the bare loop: the framed connection on top of it has
// to reach 80% of it, and the run ends with that ratio.
//
// Unlike the bare loop, the connections take a fresh buffer per message on both sides, as their
// owners do, so their figures depend on how glibc hands back memory. With its default settings,
// in about half the runs (it depends on where the first buffers land) the heap is trimmed after
// nearly every batch and every megabyte is faulted in again. main() tunes the allocator as the
// host's main() does; --default-allocator keeps glibc's defaults for comparison.
//
// On a busy machine, --benchmark_repetitions=6 --benchmark_enable_random_interleaving=true gives
// steadier medians: every benchmark then sees the same mix of load.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "framed_pair.h"
#include "platform/allocator_tuning.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/socket_options.h"
#include "platform/net/tls_psk_connection.h"
#include "platform/net/tls_psk_listener.h"
#include "protocol/byte_writer.h"
#include "protocol/framed_connection.h"

namespace {

using namespace orva;

constexpr std::size_t kMessageBytes = 1024 * 1024;
constexpr int kMessagesPerIteration = 16;

net::PreSharedKey benchKey() { return {"qba-d:bench", Bytes(32, 0x5a)}; }

// ---- The bare loop ----

unsigned int bareServerKey(SSL*, const char* identity, unsigned char* psk, unsigned int) {
  const auto key = benchKey();
  if (key.identity != identity) return 0;
  std::memcpy(psk, key.key.data(), key.key.size());
  return static_cast<unsigned int>(key.key.size());
}

unsigned int bareClientKey(SSL*, const char*, char* identity, unsigned int, unsigned char* psk,
                           unsigned int) {
  const auto key = benchKey();
  std::memcpy(identity, key.identity.c_str(), key.identity.size() + 1);
  std::memcpy(psk, key.key.data(), key.key.size());
  return static_cast<unsigned int>(key.key.size());
}

SSL_CTX* bareContext(bool server) {
  SSL_CTX* context = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(context, "ECDHE-PSK-CHACHA20-POLY1305");
  if (server) {
    SSL_CTX_set_psk_server_callback(context, bareServerKey);
  } else {
    SSL_CTX_set_psk_client_callback(context, bareClientKey);
  }
  return context;
}

// Two blocking sockets on loopback with a TLS session between them; a writer thread sends
// whole messages from the server side when asked.
class BarePair {
 public:
  explicit BarePair(bool sessionOptions) {
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listening, 1);
    socklen_t length = sizeof address;
    getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
    clientSocket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(clientSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    serverSocket_ = ::accept(listening, nullptr, nullptr);
    ::close(listening);
    for (const int socket : {clientSocket_, serverSocket_}) {
      if (sessionOptions) {
        net::applyConnectionOptions(socket, net::TlsPskParameters{});
      } else {
        const int on = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      }
    }
    serverContext_ = bareContext(true);
    clientContext_ = bareContext(false);
    server_ = SSL_new(serverContext_);
    client_ = SSL_new(clientContext_);
    SSL_set_fd(server_, serverSocket_);
    SSL_set_fd(client_, clientSocket_);
    std::thread accepting([&] { SSL_accept(server_); });
    const bool connected = SSL_connect(client_) == 1;
    accepting.join();
    if (!connected || SSL_CIPHER_get_protocol_id(SSL_get_current_cipher(client_)) != 0xCCAC) {
      std::abort();
    }
    writer_ = std::thread([this] { writeWhenAsked(); });
  }

  ~BarePair() {
    {
      std::lock_guard lock(lock_);
      stopping_ = true;
    }
    asked_.notify_all();
    writer_.join();
    SSL_free(server_);
    SSL_free(client_);
    SSL_CTX_free(serverContext_);
    SSL_CTX_free(clientContext_);
    ::close(serverSocket_);
    ::close(clientSocket_);
  }

  void ask(int messages) {
    {
      std::lock_guard lock(lock_);
      wanted_ += messages;
    }
    asked_.notify_all();
  }

  void readMessage(std::uint8_t* into) {
    std::size_t received = 0;
    while (received < kMessageBytes) {
      std::size_t got = 0;
      if (SSL_read_ex(client_, into + received, kMessageBytes - received, &got) != 1) std::abort();
      received += got;
    }
  }

 private:
  void writeWhenAsked() {
    const std::vector<std::uint8_t> message(kMessageBytes, 0x42);
    while (true) {
      {
        std::unique_lock lock(lock_);
        asked_.wait(lock, [&] { return stopping_ || wanted_ > 0; });
        if (stopping_) return;
        --wanted_;
      }
      std::size_t written = 0;
      if (SSL_write_ex(server_, message.data(), message.size(), &written) != 1) std::abort();
    }
  }

  int serverSocket_ = -1;
  int clientSocket_ = -1;
  SSL_CTX* serverContext_ = nullptr;
  SSL_CTX* clientContext_ = nullptr;
  SSL* server_ = nullptr;
  SSL* client_ = nullptr;
  std::thread writer_;
  std::mutex lock_;
  std::condition_variable asked_;
  int wanted_ = 0;
  bool stopping_ = false;
};

void runBare(benchmark::State& state, bool sessionOptions) {
  BarePair pair(sessionOptions);
  std::vector<std::uint8_t> into(kMessageBytes);
  for (auto _ : state) {
    pair.ask(kMessagesPerIteration);
    for (int i = 0; i < kMessagesPerIteration; ++i) pair.readMessage(into.data());
  }
  state.SetBytesProcessed(state.iterations() * kMessagesPerIteration *
                          static_cast<std::int64_t>(kMessageBytes));
}

void BM_BareOpenSsl(benchmark::State& state) { runBare(state, false); }
void BM_BareOpenSslWithSessionSocketOptions(benchmark::State& state) { runBare(state, true); }

// ---- Through the connection ----

struct ConnectionPair {
  ConnectionPair() {
    auto listenerQueue = SerialQueue::make("qba.bench.listener");
    listener = net::TlsPskListener::make(parameters(), std::nullopt);
    std::promise<std::uint16_t> ready;
    std::promise<net::ConnectionRef> accepted;
    listener->setStateHandler([&](net::ListenerState listenerState, const auto&) {
      if (listenerState == net::ListenerState::ready) ready.set_value(*listener->port());
    });
    listener->setNewConnectionHandler(
        [&](net::ConnectionRef connection) { accepted.set_value(std::move(connection)); });
    listener->start(listenerQueue);
    const auto port = ready.get_future().get();
    client = net::TlsPskConnection::connect({"127.0.0.1", port}, benchKey(), {});
    auto clientReady = start(client, clientQueue);
    server = accepted.get_future().get();
    auto serverReady = start(server, serverQueue);
    serverReady.get();
    clientReady.get();
    listenerQueue->sync([&] {
      listener->setStateHandler(nullptr);
      listener->setNewConnectionHandler(nullptr);
      listener->cancel();
    });
  }

  ~ConnectionPair() {
    server->cancel();
    client->cancel();
    serverQueue->sync([&] { server->setStateHandler(nullptr); });
    clientQueue->sync([&] { client->setStateHandler(nullptr); });
  }

  static net::TlsPskParameters parameters() {
    net::TlsPskParameters parameters;
    parameters.keys = {benchKey()};
    return parameters;
  }

  static std::future<void> start(const net::ConnectionRef& connection,
                                 const SerialQueueRef& queue) {
    auto ready = std::make_shared<std::promise<void>>();
    connection->setStateHandler([ready](net::ConnectionState connectionState, const auto&) {
      if (connectionState == net::ConnectionState::ready) ready->set_value();
    });
    connection->start(queue);
    return ready->get_future();
  }

  // Receives `count` messages one after the other on the client's queue.
  void receiveMessages(int count, std::promise<void>& done) {
    client->receive(kMessageBytes,
                    [this, count, &done](std::optional<Bytes> content, const auto& error) {
                      if (error || !content || content->size() != kMessageBytes) std::abort();
                      if (count == 1) {
                        done.set_value();
                      } else {
                        receiveMessages(count - 1, done);
                      }
                    });
  }

  std::shared_ptr<net::TlsPskListener> listener;
  SerialQueueRef serverQueue = SerialQueue::make("qba.bench.server");
  SerialQueueRef clientQueue = SerialQueue::make("qba.bench.client");
  net::ConnectionRef server;
  net::ConnectionRef client;
};

void BM_TlsPskConnection(benchmark::State& state) {
  ConnectionPair pair;
  std::vector<SendBuffer> messages;
  for (auto _ : state) {
    // Building the messages belongs to whoever makes them, not to the connection.
    state.PauseTiming();
    messages.clear();
    for (int i = 0; i < kMessagesPerIteration; ++i) messages.emplace_back(kMessageBytes, 0x42);
    state.ResumeTiming();
    std::promise<void> received;
    pair.receiveMessages(kMessagesPerIteration, received);
    for (auto& message : messages) pair.server->send(std::move(message), nullptr);
    received.get_future().get();
  }
  state.SetBytesProcessed(state.iterations() * kMessagesPerIteration *
                          static_cast<std::int64_t>(kMessageBytes));
}

// ---- Through framed connections ----

// The framed connections over the pair, which they outlive by nothing.
struct FramedConnections {
  ConnectionPair connections;
  bench::FramedPair pair{connections.server, connections.serverQueue, connections.client,
                         connections.clientQueue, kMessageBytes};
};

void BM_FramedConnection(benchmark::State& state) {
  FramedConnections framed;
  auto& pair = framed.pair;
  std::vector<Frame> frames;
  for (auto _ : state) {
    // As for the connection alone, building the frames is the sender's work.
    state.PauseTiming();
    frames.clear();
    for (int i = 0; i < kMessagesPerIteration; ++i) frames.push_back(pair.frame());
    pair.expect(kMessagesPerIteration);
    state.ResumeTiming();
    for (auto& frame : frames) pair.send(std::move(frame));
    pair.waitForAll();
  }
  state.SetBytesProcessed(state.iterations() * kMessagesPerIteration *
                          static_cast<std::int64_t>(kMessageBytes));
}

// Each frame built right before it is sent, as a stream's encoder does: the building overlaps
// with the sending, and its allocations count.
void BM_FramedConnectionBuildingFrames(benchmark::State& state) {
  FramedConnections framed;
  auto& pair = framed.pair;
  for (auto _ : state) {
    pair.expect(kMessagesPerIteration);
    for (int i = 0; i < kMessagesPerIteration; ++i) pair.send(pair.frame());
    pair.waitForAll();
  }
  state.SetBytesProcessed(state.iterations() * kMessagesPerIteration *
                          static_cast<std::int64_t>(kMessageBytes));
}

// ---- The summary ----

// Prints the usual table, then each benchmark's median throughput (MB: 10^6 bytes) and the
// framed connection's share of the bare loop's.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const auto rate = run.counters.find("bytes_per_second");
      if (rate != run.counters.end()) {
        throughputs_[run.run_name.function_name].push_back(rate->second.value / 1e6);
      }
    }
  }

  void printSummary() const {
    std::printf("\n");
    for (const auto& [name, rates] : throughputs_) {
      std::printf("%-40s %8.0f MB/s (median of %zu)\n", name.c_str(), median(rates), rates.size());
    }
    for (const char* framed : {"BM_FramedConnection", "BM_FramedConnectionBuildingFrames"}) {
      for (const char* bare : {"BM_BareOpenSsl", "BM_BareOpenSslWithSessionSocketOptions"}) {
        const double share = medianOf(framed);
        const double base = medianOf(bare);
        if (share > 0 && base > 0) {
          std::printf("%s / %s: %.0f%%\n", framed, bare, 100.0 * share / base);
        }
      }
    }
  }

 private:
  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }

  double medianOf(const std::string& name) const {
    const auto found = throughputs_.find(name);
    return found == throughputs_.end() ? 0.0 : median(found->second);
  }

  std::map<std::string, std::vector<double>> throughputs_;
};

}  // namespace

BENCHMARK(BM_BareOpenSsl)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareOpenSslWithSessionSocketOptions)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TlsPskConnection)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FramedConnection)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FramedConnectionBuildingFrames)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) {
  // Taken out before Google Benchmark reads the rest.
  const auto keepDefault = std::find_if(argv + 1, argv + argc, [](const char* argument) {
    return std::string_view(argument) == "--default-allocator";
  });
  if (keepDefault == argv + argc) {
    orva::tuneAllocatorForLargeBuffers();
  } else {
    std::rotate(keepDefault, keepDefault + 1, argv + argc);
    --argc;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary();
  benchmark::Shutdown();
  return 0;
}
