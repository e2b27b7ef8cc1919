// Threads of queues let go from their own thread: joined later, never left running.
#include <gmock/gmock.h>

#include <future>
#include <thread>

#include "platform/dispatch/orphan_threads.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

// A queue's thread marks itself finished and only then tells the waiters. Joining it while the
// waiters' lock is held would wait for it forever.
TEST(OrphanThreads, AThreadThatTellsItFinishedWhileBeingJoinedIsJoined) {
  OrphanThreads threads;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::promise<void> tell;
  auto told = tell.get_future();
  threads.adopt(std::thread([&threads, finished, told = std::move(told)]() mutable {
                  finished->store(true);
                  told.wait();
                  threads.notifyFinished();
                }),
                finished);

  auto joined = std::async(std::launch::async, [&] { threads.joinAll(5s); });
  // Gives joinAll the time to reach the join (nothing is timed here: with or without the pause
  // the thread must be joined).
  std::this_thread::sleep_for(50ms);
  tell.set_value();
  ASSERT_EQ(joined.wait_for(10s), std::future_status::ready) << "joining waits for itself";
}

}  // namespace
}  // namespace orva
