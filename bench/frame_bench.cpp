// What building a video frame costs next to copying the picture once: the frame writer should
// add no copy and no allocation beyond the frame's own buffer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "protocol/video_frame.h"

namespace {

std::atomic<std::int64_t> allocations = 0;

}  // namespace

// Every heap allocation in the process is counted, so a hidden temporary shows up in the figures.
// GCC cannot see that these two belong together and warns about free() on new'd memory.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

using orva::ByteView;

constexpr std::size_t kPictureBytes = 200 * 1024;

std::vector<std::uint8_t> picture() {
  std::vector<std::uint8_t> bytes(kPictureBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31);
  return bytes;
}

void reportPerFrame(benchmark::State& state, std::int64_t counted) {
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(counted), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPictureBytes));
}

// The floor: one copy of the picture into a buffer that already exists.
void BM_PlainCopy(benchmark::State& state) {
  const auto source = picture();
  std::vector<std::uint8_t> destination(kPictureBytes);
  std::int64_t counted = 0;
  for (auto _ : state) {
    const auto before = allocations.load(std::memory_order_relaxed);
    std::memcpy(destination.data(), source.data(), source.size());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
    counted += allocations.load(std::memory_order_relaxed) - before;
  }
  reportPerFrame(state, counted);
}
BENCHMARK(BM_PlainCopy);

// A fresh zeroed buffer and a copy: what the frame would cost if its room were zeroed first.
void BM_ZeroedBufferCopy(benchmark::State& state) {
  const auto source = picture();
  std::int64_t counted = 0;
  for (auto _ : state) {
    const auto before = allocations.load(std::memory_order_relaxed);
    std::vector<std::uint8_t> destination(kPictureBytes);
    std::memcpy(destination.data(), source.data(), source.size());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
    counted += allocations.load(std::memory_order_relaxed) - before;
  }
  reportPerFrame(state, counted);
}
BENCHMARK(BM_ZeroedBufferCopy);

void buildFrames(benchmark::State& state, std::span<const ByteView> parameterSets,
                 std::uint8_t flags) {
  const auto source = picture();
  std::int64_t counted = 0;
  std::uint32_t frameID = 0;
  for (auto _ : state) {
    const auto before = allocations.load(std::memory_order_relaxed);
    orva::ByteWriter writer =
        orva::VideoFrame::beginFrame(++frameID, 123456789, flags, parameterSets, source.size());
    writer.fill(source.size(), [&](std::span<std::uint8_t> room) {
      std::memcpy(room.data(), source.data(), room.size());
    });
    const orva::Frame frame = writer.finishFrame();
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
    counted += allocations.load(std::memory_order_relaxed) - before;
  }
  reportPerFrame(state, counted);
}

void BM_VideoFrame(benchmark::State& state) { buildFrames(state, {}, 0); }
BENCHMARK(BM_VideoFrame);

// A keyframe also carries the encoder's parameter sets, handed over as views.
void BM_VideoKeyframe(benchmark::State& state) {
  const std::vector<std::uint8_t> sps(24, 0x67);
  const std::vector<std::uint8_t> pps(8, 0x68);
  const std::vector<ByteView> sets = {sps, pps};
  buildFrames(state, sets, orva::VideoFrame::keyframe);
}
BENCHMARK(BM_VideoKeyframe);

}  // namespace
