#include "cpu_use.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace orva::bench {
namespace {

double processSeconds() {
  timespec spent{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
  return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

std::string firstLine(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The first field of schedstat is the time on a processor, in nanoseconds.
double threadSeconds(const std::filesystem::path& task) {
  std::istringstream fields(firstLine(task / "schedstat"));
  long long nanoseconds = 0;
  fields >> nanoseconds;
  return static_cast<double>(nanoseconds) / 1e9;
}

long long voluntarySwitches(const std::filesystem::path& task) {
  std::ifstream status(task / "status");
  std::string line;
  constexpr std::string_view kField = "voluntary_ctxt_switches:";
  while (std::getline(status, line)) {
    if (line.rfind(kField, 0) == 0) return std::atoll(line.c_str() + kField.size());
  }
  return 0;
}

bool isBench(const std::string& name) { return name.rfind(CpuUse::kBenchPrefix, 0) == 0; }

}  // namespace

CpuUse CpuUse::ofThisProcess() {
  CpuUse use;
  use.processSeconds_ = processSeconds();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    Thread thread;
    thread.id = std::atoi(entry.path().filename().c_str());
    thread.name = firstLine(entry.path() / "comm");
    thread.seconds = threadSeconds(entry.path());
    thread.wakeups = voluntarySwitches(entry.path());
    use.threads_.push_back(std::move(thread));
  }
  return use;
}

// Fields 14 and 15 of stat, after the name in parentheses (which may hold spaces), in clock ticks.
std::optional<double> CpuUse::secondsOf(pid_t process) {
  const std::string stat = firstLine("/proc/" + std::to_string(process) + "/stat");
  const auto nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(nameEnd + 2));
  std::string field;
  long long user = 0, system = 0;
  // From the state (field 3) on: utime is the 12th of these, stime the 13th.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) user = std::atoll(field.c_str());
    if (index == 15) system = std::atoll(field.c_str());
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void CpuUse::nameThisThread(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

CpuUse::Spent CpuUse::since(const CpuUse& earlier) const {
  std::map<int, const Thread*> before;
  for (const auto& thread : earlier.threads_) before[thread.id] = &thread;
  Spent spent;
  for (const auto& thread : threads_) {
    Thread delta = thread;
    if (const auto found = before.find(thread.id); found != before.end()) {
      delta.seconds -= found->second->seconds;
      delta.wakeups -= found->second->wakeups;
    }
    if (isBench(thread.name)) spent.bench += delta.seconds;
    spent.threads.push_back(std::move(delta));
  }
  spent.host = std::max(0.0, processSeconds_ - earlier.processSeconds_ - spent.bench);
  std::sort(spent.threads.begin(), spent.threads.end(),
            [](const Thread& a, const Thread& b) { return a.seconds > b.seconds; });
  return spent;
}

}  // namespace orva::bench
