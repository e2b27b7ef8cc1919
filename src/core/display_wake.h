#pragma once

#include <functional>
#include <string>
#include <variant>

#include "core/display_catalog.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/task_chain.h"

namespace orva {

// Waits, at most 8 s, until the main display is awake and the catalog lists a main display, then
// hands the catalog on. It wakes nothing itself: the session already keeps the display awake;
// this only waits for the effect.
namespace DisplayWake {

inline constexpr Duration kLimit = std::chrono::seconds(8);
inline constexpr Duration kPollInterval = std::chrono::milliseconds(200);
inline constexpr const char* kNoDisplayText =
    "Mac 화면이 켜지지 않았어요. Mac 뚜껑이 닫혀 있으면 열고 다시 연결해 주세요.";

using LoadError = DisplayCatalog::LoadError;
using LoadResult = DisplayCatalog::LoadResult;

struct Probes {
  std::function<LoadResult()> load;
  // Whether the main display sleeps (its power saving has switched it off).
  std::function<bool()> mainAsleep;
  // Whether this program may capture the screen at all; without it waiting cannot help.
  std::function<bool()> captureAllowed;
};

struct Ready {
  DisplayCatalog catalog;
  bool woke = false;  // at least one wait was needed
};
struct Failed {
  enum class Kind { cancelled, loadFailed, noDisplay };
  Kind kind;
  std::string description;  // for noDisplay, the text the phone is shown
};
using Outcome = std::variant<Ready, Failed>;

// Runs its attempts on `queue` and calls `done` there once.
void readyCatalog(QueueRef queue, Probes probes, TaskChain::TokenRef token,
                  std::function<void(Outcome)> done);

}  // namespace DisplayWake
}  // namespace orva
