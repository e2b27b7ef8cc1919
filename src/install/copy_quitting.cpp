#include "install/copy_quitting.h"

#include <algorithm>
#include <utility>

#include "platform/log/logger.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

constexpr auto kQuitPatience = 10s;
constexpr auto kForcedPatience = 2s;
constexpr auto kWaitSlice = 100ms;

}  // namespace

std::vector<ProcessId> CopyQuitting::quit(std::vector<ProcessId> pids, const Parts& parts,
                                          const Logger& log) {
  for (const auto pid : pids) parts.signal(pid, StopSignal::terminate);
  pids = waitGone(std::move(pids), kQuitPatience, parts);
  if (pids.empty()) return pids;
  log.notice("forcing {} {} to quit", pids.size(), pids.size() == 1 ? "copy" : "copies");
  for (const auto pid : pids) parts.signal(pid, StopSignal::kill);
  return waitGone(std::move(pids), kForcedPatience, parts);
}

std::vector<ProcessId> CopyQuitting::waitGone(std::vector<ProcessId> pids,
                                              std::chrono::milliseconds patience,
                                              const Parts& parts) {
  const auto gone = [&parts](ProcessId pid) { return pid <= 0 || !parts.isAlive(pid); };
  const auto deadline = parts.now() + patience;
  while (true) {
    pids.erase(std::remove_if(pids.begin(), pids.end(), gone), pids.end());
    if (pids.empty() || parts.now() >= deadline) return pids;
    parts.wait(kWaitSlice);
  }
}

}  // namespace orva
