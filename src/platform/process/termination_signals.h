#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orva {

// The one owner of the termination signals (SIGINT, SIGTERM, SIGHUP) of a program that must put
// the desktop back before it ends. block() runs first thing, before any thread starts, so every
// thread inherits the blocked signals and none is ever interrupted by them; handOver() then
// starts the one thread that takes them. When a signal comes, the shutdown steps run in their
// order, each given at most its patience (a step that takes longer is left behind and the next
// one starts), and the process ends by the signal that came. quit() asks for the same steps from
// within and ends the process normally.
namespace TerminationSignals {

struct Step {
  std::string name;  // for the log
  std::chrono::milliseconds patience;
  std::function<void()> run;
};

// Blocks the signals in the calling thread, and so in every thread it starts from now on.
void block();

// Starts the thread that waits for a signal and then runs `steps`. Call block() first.
void handOver(std::vector<Step> steps);

// The user's own quit: the same steps in the same order, and then the process ends with status 0.
// Returns at once; from any thread, after handOver().
void quit();

}  // namespace TerminationSignals
}  // namespace orva
