/*
 * Judges outputs purely from the snapshots passed in: isSpare() tests one, and pick() and
 * available() apply it across a list.
 */
#include "platform/spare_outputs.h"

#include <algorithm>

namespace orva {

bool SpareOutputs::isSpare(const Output& output) {
  if (output.showsMode || output.inMonitor || output.carriesOurs || !output.crtcFree) return false;
  const bool formerlyOurs = output.lastUse.has_value() && !output.hasEdid;
  return !output.connected || formerlyOurs;
}

std::optional<std::uint32_t> SpareOutputs::pick(const std::vector<Output>& outputs) {
  // An output that was never ours ranks below every one that was.
  const auto rank = [](const Output& candidate) {
    // Widening to 64 bits leaves room for -1 below every uint32 value, so an output with lastUse 0
    // still outranks one never used.
    return candidate.lastUse ? std::int64_t{*candidate.lastUse} : std::int64_t{-1};
  };
  const Output* best = nullptr;
  for (const auto& output : outputs) {
    // The strict comparison keeps the earlier output on a tie.
    if (isSpare(output) && (!best || rank(output) > rank(*best))) best = &output;
  }
  return best ? std::optional<std::uint32_t>(best->id) : std::nullopt;
}

bool SpareOutputs::available(const std::vector<Output>& outputs) {
  return std::any_of(outputs.begin(), outputs.end(),
                     [](const Output& output) { return output.carriesOurs || isSpare(output); });
}

}  // namespace orva
