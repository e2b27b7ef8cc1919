/*
 * Checks how a process ends once its termination signals are blocked and a list of steps is handed
 * over. Each case runs in a child process, which calls block(), then handOver(), and then either
 * signals itself or calls quit(). The steps report on stderr, where the parent matches their
 * order, and the parent also checks whether the child ended by the signal or with a status.
 */
#include "platform/process/termination_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>

namespace orva {
namespace {

using namespace std::chrono_literals;

// Each case runs in a process of its own (a death test) that sends itself the signal.
[[noreturn]] void signalSelfAndWait(int signal) {
  ::kill(::getpid(), signal);
  while (true) ::pause();
}

TEST(TerminationSignals, RunTheStepsInOrderPastOneThatHangsAndEndTheProcessByTheSignal) {
  // The "threadsafe" style starts the test binary afresh for the child instead of only forking, so
  // the child does not depend on threads the parent may have had.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto started = std::chrono::steady_clock::now();
  // The child pauses for good after signalling itself, so only the handed over steps and what
  // follows them can end it. The pattern lets other output stand between the two lines but not the
  // reverse order.
  EXPECT_EXIT(
      {
        TerminationSignals::block();
        TerminationSignals::handOver({
            {.name = "first", .patience = 2s, .run = [] { std::fputs("first ran\n", stderr); }},
            {.name = "stuck",
             .patience = 300ms,
             .run =
                 [] {
                   while (true) ::pause();
                 }},
            {.name = "last", .patience = 2s, .run = [] { std::fputs("last ran\n", stderr); }},
        });
        signalSelfAndWait(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "first ran(.|\n)*last ran");
  // A stuck step costs its patience, not the process's life.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// The user's quit takes the same steps and ends the process normally.
TEST(TerminationSignals, QuitRunsTheStepsInOrderAndEndsWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TerminationSignals::block();
        TerminationSignals::handOver({
            {.name = "speakers", .patience = 2s, .run = [] { std::fputs("speakers\n", stderr); }},
            {.name = "controller",
             .patience = 2s,
             .run = [] { std::fputs("controller\n", stderr); }},
        });
        TerminationSignals::quit();
        while (true) ::pause();
      },
      testing::ExitedWithCode(0), "speakers(.|\n)*controller");
}

class TerminationSignalsEach : public testing::TestWithParam<int> {};

// With no steps to run, the process still has to end by the very signal it got, as its parent
// would see it.
TEST_P(TerminationSignalsEach, EndsTheProcessByTheSignalThatCame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int signal = GetParam();
  EXPECT_EXIT(
      {
        TerminationSignals::block();
        TerminationSignals::handOver({});
        signalSelfAndWait(signal);
      },
      testing::KilledBySignal(signal), "");
}

// Names the cases INT, TERM and HUP, as a test's name may not hold blanks or dashes.
INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalsEach, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace orva
