#include "install/update_watch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "install/bundle_info.h"
#include "install/bundle_trust.h"
#include "install/relaunch_helper.h"
#include "install/update_client.h"
#include "install/update_trust.h"
#include "platform/app_identity.h"
#include "platform/file_io.h"
#include "platform/log/logger.h"
#include "platform/settings/settings.h"

namespace orva {
namespace {

const Logger kWatchLog(LogCategory::update);

void say(const std::string& text) { kWatchLog.notice("update watch: {}", text); }

std::string errorText(std::error_code error) { return error.message(); }

std::filesystem::path realPathOr(const std::filesystem::path& path) {
  std::error_code error;
  auto real = std::filesystem::canonical(path, error);
  return error ? path : real;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

UpdateWatchTiming UpdateWatchTiming::scaledDown(double factor) const {
  if (!(factor > 1)) return *this;
  const auto scaled = [factor](Duration wait) {
    return std::chrono::duration_cast<Duration>(wait / factor);
  };
  UpdateWatchTiming shorter = *this;
  shorter.tick = scaled(tick);
  shorter.longestGap = scaled(longestGap);
  shorter.dayLimit = scaled(dayLimit);
  shorter.oldProcessPoll = scaled(oldProcessPoll);
  shorter.oldProcessLimit = scaled(oldProcessLimit);
  return shorter;
}

UpdateWatch::Job::Job(UpdateWatchArguments arguments, std::filesystem::path marker, Machine machine,
                      Timing timing)
    : arguments_(std::move(arguments)),
      marker_(std::move(marker)),
      machine_(std::move(machine)),
      timing_(timing) {}

std::string UpdateWatch::Job::build() const { return std::to_string(arguments_.newBuild); }

int UpdateWatch::Job::run(const Clock& clock, const std::function<void(Duration)>& sleep) {
  say("watching build " + build() + " at " + arguments_.bundle.string());
  if (!waitForTheOldProcess(clock, sleep)) {
    say("the old copy is still running: nothing to watch");
    return 0;
  }
  const auto start = clock.continuous();
  auto previousTick = start;
  for (int phase = 1;; ++phase) {
    int counted = 0;
    while (counted < timing_.ticksPerPhase) {
      if (clock.continuous() - start >= timing_.dayLimit) {
        say("watched for a day: left alone");
        return 0;
      }
      sleep(timing_.tick);
      const auto now = clock.continuous();
      // A longer gap means the machine slept in between: the count starts over.
      counted = now - previousTick <= timing_.longestGap ? counted + 1 : 0;
      previousTick = now;
      if (const auto outcome = outcomeOfTick()) return *outcome;
    }
    if (phase == 2) return putBack(clock);
    openNewCopy();
  }
}

bool UpdateWatch::Job::waitForTheOldProcess(const Clock& clock,
                                            const std::function<void(Duration)>& sleep) {
  const auto start = clock.continuous();
  while (machine_.isAlive(arguments_.oldPID)) {
    if (clock.continuous() - start >= timing_.oldProcessLimit) return false;
    sleep(timing_.oldProcessPoll);
  }
  return true;
}

std::optional<int> UpdateWatch::Job::outcomeOfTick() const {
  const bool confirmed = markerConfirms();
  const bool running = newCopyRuns();
  if (running && !confirmed) {
    say("build " + build() + " runs or ran but has not confirmed: left alone");
    return 0;
  }
  if (confirmed) {
    say("build " + build() + " started: done");
    return 0;
  }
  return std::nullopt;
}

bool UpdateWatch::Job::markerConfirms() const {
  std::error_code error;
  const auto text = readWholeFile(marker_, error);
  return text && trimmed(*text) == build();
}

bool UpdateWatch::Job::newCopyRuns() const {
  const auto& name = machine_.executableName;
  const auto expected = realPathOr(arguments_.bundle) / name;
  const auto roomPrefix = realPathOr(arguments_.oldCopy.parent_path()).string() + "/";
  const auto pids = machine_.allPIDs();
  if (pids.empty()) return true;
  for (const ProcessId pid : pids) {
    if (pid == machine_.ownPID || pid == arguments_.oldPID) continue;
    const auto executable = machine_.executableOf(pid);
    if (!executable || executable->empty()) continue;
    if (*executable == expected) return true;
    // A copy started by hand from anywhere but the room (a download, a build) counts too.
    if (executable->filename() == name && !executable->string().starts_with(roomPrefix)) {
      return true;
    }
  }
  return false;
}

void UpdateWatch::Job::openNewCopy() {
  say("build " + build() + " has neither confirmed nor run: opening it once and looking again");
  const auto started = machine_.launch({(arguments_.bundle / RelaunchHelper::kProgram).string()});
  if (const auto* failure = std::get_if<std::error_code>(&started)) {
    say("could not open build " + build() + ": " + errorText(*failure));
  }
}

int UpdateWatch::Job::putBack(const Clock& clock) {
  const auto replaced = BundleInfo::of(arguments_.oldCopy);
  if (replaced.bundleID != kBundleIdentifier ||
      machine_.trust->trustProblem(arguments_.oldCopy, UpdateTrust::developerID())) {
    say("build " + build() + " did not start, but the replaced copy is not whole: left as it is");
    return 1;
  }
  const auto placed = BundleInfo::of(arguments_.bundle);
  if (placed.bundleID != kBundleIdentifier || placed.build != build()) {
    say("build " + build() +
        " did not start, but its place now holds something else: left as it is");
    return 1;
  }
  if (markerConfirms() || newCopyRuns()) {
    say("build " + build() + " came up at the last moment: left alone");
    return 0;
  }
  const auto oldBuild = replaced.build.value_or("?");
  if (const auto failure = swapBack()) {
    say("put back failed: " + *failure);
    return 1;
  }
  say("build " + build() + " did not start: put build " + oldBuild + " back");
  recordSkippedBuild(clock);
  openAfterThisExits();
  return 0;
}

std::optional<std::string> UpdateWatch::Job::swapBack() {
  const auto& place = arguments_.bundle;
  const auto& replaced = arguments_.oldCopy;
  const auto exchanged = machine_.swap.exchange(replaced, place);
  if (!exchanged) return std::nullopt;
  if (!PathSwap::wantsTwoMoves(exchanged)) return errorText(exchanged);
  const auto aside = replaced.parent_path() / "new.app";
  if (const auto failed = machine_.swap.move(place, aside)) return errorText(failed);
  if (const auto failed = machine_.swap.move(replaced, place)) {
    // The place must not stay empty: the new copy goes back (its own failure leaves both copies
    // in the room, where the next start finds them).
    machine_.swap.move(aside, place);
    return errorText(failed);
  }
  return std::nullopt;
}

void UpdateWatch::Job::recordSkippedBuild(const Clock& clock) const {
  Settings settings(machine_.settingsFile);
  settings.set("update.skipBuild", arguments_.newBuild);
  const auto since1970 = std::chrono::duration<double>(clock.now().time_since_epoch()).count();
  settings.set("update.rolledBackAt", since1970);
}

void UpdateWatch::Job::openAfterThisExits() {
  const auto started =
      machine_.launch({"/bin/sh", "-c", RelaunchHelper::script(RelaunchHelper::Retry::none), "sh",
                       std::to_string(machine_.ownPID), arguments_.bundle.string()});
  if (const auto* failure = std::get_if<std::error_code>(&started)) {
    say("could not open the restored copy: " + errorText(*failure));
  }
}

UpdateWatch::Request UpdateWatch::requested(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return {};
  for (const auto& argument : arguments) {
    if (argument == kDryRunArgument) return {Request::Kind::dryRun, std::nullopt};
  }
  for (auto mode = arguments.begin(); mode != arguments.end(); ++mode) {
    if (*mode != kModeArgument) continue;
    auto values = UpdateWatchArguments::parse({std::next(mode), arguments.end()});
    if (!values) return {Request::Kind::badValues, std::nullopt};
    return {Request::Kind::watch, std::move(values)};
  }
  return {};
}

double UpdateWatch::timeScale() {
#ifdef ORVA_WATCH_TIME_SCALE_ALLOWED
  if (const char* text = std::getenv("ORVA_TEST_TIME_SCALE")) {
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    if (end != text && *end == '\0' && scale >= 1 && scale <= 10000) return scale;
  }
#endif
  return 1;
}

void UpdateWatch::runIfRequested(int argc, char** argv, const std::function<Machine()>& machine) {
  const auto request = requested(std::vector<std::string>(argv, argv + argc));
  switch (request.kind) {
    case Request::Kind::none: return;
    case Request::Kind::dryRun: std::exit(kBadValuesStatus);
    case Request::Kind::badValues:
      std::fprintf(stderr, "usage: %s <old pid> <app path> <replaced copy> <new build>\n",
                   kModeArgument);
      std::exit(kBadValuesStatus);
    case Request::Kind::watch: break;
  }
  Job job(*request.values, UpdateClient::startedMarker(), machine(),
          Timing{}.scaledDown(timeScale()));
  std::exit(job.run(*systemClock(), [](Duration wait) { std::this_thread::sleep_for(wait); }));
}

}  // namespace orva
