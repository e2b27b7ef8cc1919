// How fast a punch door lets a phone in, in the punch lab (network namespaces, coturn as the STUN
// server, the test phone in a namespace of its own): from the offer reaching the host to the
// door's answer (its listener bound, coturn asked on both ports, the phone punched; target: a
// median under 300 ms), and from the answer to the phone logged in over QUIC through the real
// host server (handshake, marker, hello, welcome; target: a median under 100 ms).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

#include "door_host_server.h"
#include "lab_punch_door.h"
#include "nat/punch_policy.h"
#include "phone/test_phone.h"
#include "punch_lab.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using BenchClock = std::chrono::steady_clock;

const RemoteEndpoint kBenchOffered{test::PunchLab::kPhonePublicAddress, 40001};

double secondsSince(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

}  // namespace

// One lab and one host server for the whole program, with the main queue the doors report on.
class PunchBenchDesk {
 public:
  PunchBenchDesk() {
    if (test::PunchLab::unavailable()) return;
    lab_.emplace();
    if (!lab_->ready() || !server_.started()) return;
    server_.punchOpen(true);
    ready_ = true;
  }

  bool ready() const { return ready_; }

  // A door for the paired phone, opened now; none when it was not made.
  std::unique_ptr<test::LabPunchDoor> door() {
    auto door = std::make_unique<test::LabPunchDoor>(
        *lab_, mainQueue_, PunchDoor::Opener::device(test::kDoorPhoneID), test::kDoorPhoneKey,
        std::vector<RemoteEndpoint>{kBenchOffered}, server_.server());
    return door->made() ? std::move(door) : nullptr;
  }

  // Through the door at `endpoint` until the welcome; the phone, when it got one.
  std::unique_ptr<phone::TestPhone> logIn(const RemoteEndpoint& endpoint) {
    auto phone = std::make_unique<phone::TestPhone>();
    const auto credentials = phone::Credentials::device(test::kDoorPhoneID, test::kDoorPhoneKey);
    const auto connected = lab_->phone().inside([&] {
      return phone->connectThroughDoor(endpoint.port, credentials, {}, endpoint.address).ok();
    });
    const Frame marker(PunchPolicy::sessionMagic.begin(), PunchPolicy::sessionMagic.end());
    if (!connected.value_or(false) || !phone->sendRaw(marker) ||
        !phone->sendHello({.deviceName = test::kDoorPhoneName}) ||
        !phone->waitFor<host::Welcome>().has_value()) {
      return nullptr;
    }
    return phone;
  }

 private:
  SerialQueueRef mainQueue_ = SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive);
  test::DoorHostServer server_{mainQueue_};
  std::optional<test::PunchLab> lab_;
  bool ready_ = false;
};

// Made at first use and let go before the program ends, while OpenSSL can still free what the
// queue threads that did handshakes hold.
std::unique_ptr<PunchBenchDesk>& punchBenchDesk() {
  static std::unique_ptr<PunchBenchDesk> desk;
  return desk;
}

namespace {

PunchBenchDesk* readyDesk(benchmark::State& state) {
  auto& desk = punchBenchDesk();
  if (!desk) desk = std::make_unique<PunchBenchDesk>();
  if (desk->ready()) return desk.get();
  state.SkipWithError("needs root and coturn (scripts/setup)");
  return nullptr;
}

// Each run timed on its own with a fresh door (a door serves one offer); the median over fifteen.
void fifteenDoors(benchmark::internal::Benchmark* runs) {
  runs->UseManualTime()->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true)->Unit(
      benchmark::kMillisecond);
}

void BM_PunchOfferToAnswer(benchmark::State& state) {
  auto* desk = readyDesk(state);
  if (!desk) return;
  for (auto _ : state) {
    const auto start = BenchClock::now();
    auto door = desk->door();
    const auto answer = door ? door->openAndAnswer() : std::nullopt;
    state.SetIterationTime(secondsSince(start));
    if (!answer || !answer->endpoint) {
      state.SkipWithError("the door gave no endpoint");
      return;
    }
  }
}
BENCHMARK(BM_PunchOfferToAnswer)->Apply(fifteenDoors);

void BM_PunchAnswerToLoggedIn(benchmark::State& state) {
  auto* desk = readyDesk(state);
  if (!desk) return;
  for (auto _ : state) {
    auto door = desk->door();
    const auto answer = door ? door->openAndAnswer() : std::nullopt;
    if (!answer || !answer->endpoint) {
      state.SkipWithError("the door gave no endpoint");
      return;
    }
    const auto start = BenchClock::now();
    const auto phone = desk->logIn(*answer->endpoint);
    state.SetIterationTime(secondsSince(start));
    if (!phone) {
      state.SkipWithError("the phone did not log in through the door");
      return;
    }
    // The session ends and the door shuts before the next run's door opens.
    phone->close();
    if (!door->closed.take()) {
      state.SkipWithError("the door did not shut after the session");
      return;
    }
  }
}
BENCHMARK(BM_PunchAnswerToLoggedIn)->Apply(fifteenDoors);

}  // namespace
}  // namespace orva

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  orva::punchBenchDesk().reset();
  return 0;
}
