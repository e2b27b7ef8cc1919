#include "platform/power/logind_sleep_delay.h"

#include <unistd.h>

#include <variant>

#include "platform/log/logger.h"
#include "platform/power/logind_inhibitor.h"

namespace orva {
namespace {

const Logger kLog(LogCategory::power);

}  // namespace

LogindSleepDelay::LogindSleepDelay() : LogindSleepDelay(Options{}) {}

LogindSleepDelay::LogindSleepDelay(Options options)
    : systemBus_(BusConnection::Bus::system, options.callTimeout) {}

LogindSleepDelay::~LogindSleepDelay() { release(); }

void LogindSleepDelay::hold(const std::string& why) {
  if (held()) return;
  auto taken = takeLogindInhibitor(systemBus_, {"sleep", kApplicationName, why, "delay"});
  if (auto* failed = std::get_if<BusCallError>(&taken)) {
    logFailure(*failed);
    return;
  }
  lock_ = std::get<int>(taken);
  kLog.info("sleep delayed ({})", why);
}

void LogindSleepDelay::release() {
  if (!held()) return;
  ::close(lock_);
  lock_ = -1;
  kLog.info("sleep no longer delayed");
}

bool LogindSleepDelay::held() const { return lock_ >= 0; }

void LogindSleepDelay::logFailure(const BusCallError& error) {
  if (failureLogged_) return;
  failureLogged_ = true;
  if (error.nobodyToAsk()) {
    kLog.notice("sleep delay: {}", error.summary());
  } else {
    kLog.error("sleep delay: {}", error.summary());
  }
}

}  // namespace orva
