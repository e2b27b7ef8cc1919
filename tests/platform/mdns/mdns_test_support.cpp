/*
 * Records what browsers and publishers deliver, so that a test thread can wait for it, and runs a
 * test again in a child process. The handlers write to a locked log on whatever thread calls them,
 * and the wait methods sleep until a condition on that log holds or the time is up. Handlers share
 * ownership of the log, so a delivery that comes while its watcher is going away still has a place
 * to write.
 */
#include "mdns_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>

extern char** environ;

namespace orva::mdns::test {
namespace {

constexpr const char* kChildMarker = "ORVA_MDNS_TEST_CHILD";

}  // namespace

WatchedBrowser::WatchedBrowser(ServiceBrowserFactory& factory, const std::string& type,
                               QueueRef queue)
    : browser_(factory.makeBrowser(type)) {
  browser_->setStateHandler(
      [log = log_, queue](BrowserState state, const std::optional<net::NetError>& error) {
        const bool onQueue = queue->isCurrent();
        log->update([&](BrowseLog& entry) {
          entry.states.push_back(state);
          // A later state without an error leaves the earlier error in place.
          if (error) entry.error = error;
          ++entry.deliveries;
          if (!onQueue) ++entry.offQueue;
        });
      });
  browser_->setResultsHandler([log = log_, queue](const std::vector<BrowseResult>& results) {
    const bool onQueue = queue->isCurrent();
    log->update([&](BrowseLog& entry) {
      entry.results = results;
      ++entry.deliveries;
      if (!onQueue) ++entry.offQueue;
    });
  });
  // Started last, so that no delivery can come before both handlers are set.
  browser_->start(queue);
}

bool WatchedBrowser::waitForState(BrowserState state) {
  // Searches the whole history, so a state that has already passed counts too.
  return log_->waitUntil([&](const BrowseLog& entry) {
    return std::find(entry.states.begin(), entry.states.end(), state) != entry.states.end();
  });
}

bool WatchedBrowser::waitForService(const std::string& name,
                                    const std::map<std::string, std::string>& txt) {
  return log_->waitUntil([&](const BrowseLog& entry) {
    const BrowseResult* found = findService(entry.results, name);
    // A service listed before its TXT record is resolved does not match yet, and the wait goes on.
    return found != nullptr && found->txt == txt;
  });
}

// True at once for a name that was never listed, so it proves a removal only after waitForService
// has seen the name.
bool WatchedBrowser::waitUntilGone(const std::string& name) {
  return log_->waitUntil(
      [&](const BrowseLog& entry) { return findService(entry.results, name) == nullptr; });
}

WatchedPublisher::WatchedPublisher(ServicePublisherFactory& factory, QueueRef queue)
    : publisher_(factory.makePublisher(queue)) {
  publisher_->setRegistrationHandler([log = log_, queue](net::ServiceRegistration event) {
    const bool onQueue = queue->isCurrent();
    log->update([&](RegistrationLog& entry) {
      entry.events.push_back(event);
      if (!onQueue) ++entry.offQueue;
    });
  });
}

bool WatchedPublisher::waitForReport(std::size_t count, net::ServiceRegistration event) {
  return log_->waitUntil([&](const RegistrationLog& entry) {
    // Looks at report number `count` and not at the newest: 2 with `removed` still holds after a
    // third report. `count` must be at least 1.
    return entry.events.size() >= count && entry.events[count - 1] == event;
  });
}

const BrowseResult* findService(const std::vector<BrowseResult>& results, const std::string& name) {
  auto it = std::find_if(results.begin(), results.end(),
                         [&](const BrowseResult& result) { return result.name == name; });
  // Points into the caller's vector and is valid only as long as that is.
  return it == results.end() ? nullptr : &*it;
}

std::string randomId() {
  static std::mutex lock;
  static std::mt19937_64 random{std::random_device{}()};
  std::lock_guard guard(lock);
  const std::uint64_t high = random(), low = random();
  // With high 0x0123456789ABCDEF and low 0xFEDCBA9876543210 this gives
  // 01234567-89AB-CDEF-FEDC-BA9876543210.
  return fmt::format("{:08X}-{:04X}-{:04X}-{:04X}-{:012X}", high >> 32, (high >> 16) & 0xFFFF,
                     high & 0xFFFF, low >> 48, low & 0xFFFFFFFFFFFFULL);
}

std::string uniqueName() { return "ORVA 테스트 " + randomId().substr(0, 8); }

bool inChildRun() { return std::getenv(kChildMarker) != nullptr; }

int runCurrentTestInChild(const std::map<std::string, std::string>& environment) {
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> arguments{
      "/proc/self/exe", fmt::format("--gtest_filter={}.{}", test->test_suite_name(), test->name()),
      "--gtest_brief=1"};

  std::map<std::string, std::string> variables = environment;
  // Makes inChildRun() true in the child, which then runs the test body instead of starting yet
  // another child.
  variables[kChildMarker] = "1";
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // Inherited entries that are set anew are dropped, as a name listed twice would leave open
    // which value counts.
    if (!variables.contains(text.substr(0, text.find('=')))) entries.push_back(std::move(text));
  }
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);

  // These point into the strings above, so `arguments` and `entries` must not change until the
  // spawn is done.
  std::vector<char*> argv, envp;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t child = -1;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  pid_t waited = -1;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != child) return -1;
  // A child killed by a signal gives 128 plus its number, as in a shell: an abort (6) gives 134,
  // so a crash is never taken for a pass.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace orva::mdns::test
