#include "platform/x11/cvt_timing.h"

namespace orva::x11 {
namespace {

// VESA Coordinated Video Timings 1.1, normal blanking.
constexpr double kMinVSyncAndBackPorch = 550.0;  // microseconds
constexpr std::uint32_t kMinVPorch = 3;          // lines
constexpr std::uint32_t kCellGranularity = 8;    // pixels
constexpr double kHSyncPercentage = 8.0;
constexpr double kCPrime = (40.0 - 20.0) * 128.0 / 256.0 + 20.0;  // blanking offset, percent
constexpr double kMPrime = 600.0 * 128.0 / 256.0;                 // blanking gradient, %/kHz
constexpr std::uint32_t kClockStep = 250;                         // kilohertz

// CVT gives the vertical sync width by the aspect ratio; a shape outside the standard ones takes
// the custom width.
std::uint32_t vSyncLines(std::uint32_t width, std::uint32_t height) {
  if (height % 3 == 0 && height * 4 / 3 == width) return 4;
  if (height % 9 == 0 && height * 16 / 9 == width) return 5;
  if (height % 10 == 0 && height * 16 / 10 == width) return 6;
  if (height % 4 == 0 && height * 5 / 4 == width) return 7;
  if (height % 9 == 0 && height * 15 / 9 == width) return 7;
  return 10;
}

}  // namespace

double ModeTiming::refreshRate() const {
  if (hTotal == 0 || vTotal == 0) return 0;
  return static_cast<double>(dotClock) / (static_cast<double>(hTotal) * vTotal);
}

ModeTiming cvtTiming(std::uint32_t width, std::uint32_t height, double hertz) {
  if (hertz <= 0) hertz = 60;
  ModeTiming timing;
  timing.width = width;
  timing.height = height;
  const std::uint32_t vSync = vSyncLines(width, height);

  const double hPeriod = (1000000.0 / hertz - kMinVSyncAndBackPorch) / (height + kMinVPorch);
  std::uint32_t vSyncAndBackPorch = static_cast<std::uint32_t>(kMinVSyncAndBackPorch / hPeriod) + 1;
  if (vSyncAndBackPorch < vSync + kMinVPorch) vSyncAndBackPorch = vSync + kMinVPorch;
  timing.vTotal = height + vSyncAndBackPorch + kMinVPorch;

  double blankPercentage = kCPrime - kMPrime * hPeriod / 1000.0;
  if (blankPercentage < 20) blankPercentage = 20;
  auto hBlank = static_cast<std::uint32_t>(width * blankPercentage / (100.0 - blankPercentage));
  hBlank -= hBlank % (2 * kCellGranularity);
  timing.hTotal = width + hBlank;
  timing.hSyncEnd = width + hBlank / 2;
  timing.hSyncStart =
      timing.hSyncEnd - static_cast<std::uint32_t>(timing.hTotal * kHSyncPercentage / 100.0);
  timing.hSyncStart += kCellGranularity - timing.hSyncStart % kCellGranularity;
  timing.vSyncStart = height + kMinVPorch;
  timing.vSyncEnd = timing.vSyncStart + vSync;

  auto kiloHertz = static_cast<std::uint32_t>(timing.hTotal * 1000.0 / hPeriod);
  kiloHertz -= kiloHertz % kClockStep;
  timing.dotClock = kiloHertz * 1000;
  timing.negativeHSync = true;
  timing.negativeVSync = false;
  return timing;
}

}  // namespace orva::x11
