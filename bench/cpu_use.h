#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::bench {

// The processor time of this process, thread by thread, as /proc tells it, and that of other
// whole processes. The bench's own threads (the phone's end of the connection, the screen's
// drawer, the main thread) carry names that start with kBenchPrefix; every other thread of the
// process is the host's, including those that ended between two readings.
class CpuUse {
 public:
  static constexpr std::string_view kBenchPrefix = "bench.";

  struct Thread {
    int id = 0;
    std::string name;
    double seconds = 0;     // on a processor
    long long wakeups = 0;  // voluntary context switches: each a sleep that something ended
  };

  // What was spent between two readings of this process.
  struct Spent {
    double host = 0;   // seconds
    double bench = 0;  // seconds
    // Each thread alive at the later reading, with what it spent since the earlier one.
    std::vector<Thread> threads;
  };

  static CpuUse ofThisProcess();
  // User and system time of a whole process, ended threads included; none when it is gone.
  static std::optional<double> secondsOf(pid_t process);
  // Names the calling thread, which threads it starts inherit.
  static void nameThisThread(const std::string& name);

  Spent since(const CpuUse& earlier) const;

 private:
  double processSeconds_ = 0;
  std::vector<Thread> threads_;
};

}  // namespace orva::bench
