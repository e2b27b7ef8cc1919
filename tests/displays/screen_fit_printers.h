/*
 * Turns the screen-fitting values into short text for GoogleTest's failure messages. GoogleTest
 * finds a PrintTo by argument-dependent lookup, so the overloads stand in the namespaces of the
 * types they print; moved elsewhere, they would no longer be found that way. Larger values are
 * built from smaller ones: a request's result prints its answer, which may print a key, and then
 * its list of effects. Variants are told apart with std::get_if, and the last branch speaks for
 * whatever was not tested before it. The functions are inline so that more than one test file can
 * include the header.
 */
#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>

#include "displays/screen_fit_check.h"
#include "displays/screen_fit_layout.h"
#include "displays/screen_fit_policy.h"
#include "displays/screen_fit_watch.h"
#include "platform/uuid.h"
#include "values/fit_status.h"
#include "values/screen_fit_size.h"

// Failures show sizes and frames as the logs print them rather than as bytes.
namespace orva::ScreenFit {
inline void PrintTo(const Size& size, std::ostream* out) { *out << size.description(); }
}  // namespace orva::ScreenFit

namespace orva::ScreenFitLayout {
inline void PrintTo(const Rect& rect, std::ostream* out) { *out << rect.description(); }
}  // namespace orva::ScreenFitLayout

// The policy's vocabulary and the checks' findings, printed the way one reads them in a log.
namespace orva {

inline void PrintTo(const Uuid& uuid, std::ostream* out) { *out << uuid.text(); }

// The state's numeric value picks the name, so the table must keep the order of the enumerators:
// value 2 prints "working". A value past the seventh name prints "?", and so does a negative one,
// which turns into a huge index in the cast to size_t.
inline const char* stateName(FitStatus::State state) {
  constexpr const char* kNames[] = {"unsupported", "off",    "working", "on",
                                    "notNeeded",   "failed", "offByMac"};
  const auto index = static_cast<std::size_t>(state);
  return index < std::size(kNames) ? kNames[index] : "?";
}

inline void PrintTo(const ScreenFitPolicy::Key& key, std::ostream* out) {
  *out << "key{";
  // Each target brings its own leading space, so a key without targets prints as "key{ }".
  for (const auto& target : key.targets)
    *out << " " << target.display << ":" << target.size.description();
  *out << " }";
}

// Tests six alternatives by type and prints "cancelTimer" for anything else. A new kind of effect
// needs its own branch here, or failures would show it as a cancelled timer.
inline void PrintTo(const ScreenFitPolicy::Effect& effect, std::ostream* out) {
  using Effect = ScreenFitPolicy::Effect;
  if (const auto* e = std::get_if<Effect::Restore>(&effect.value)) {
    *out << "restore(" << ScreenFitPolicy::text(e->reason) << ")";
  } else if (const auto* e = std::get_if<Effect::StartTimer>(&effect.value)) {
    *out << "startTimer(" << e->token << ", " << e->seconds << ")";
  } else if (const auto* e = std::get_if<Effect::AskToTurnOff>(&effect.value)) {
    *out << "askToTurnOff(" << e->session.text() << ")";
  } else if (const auto* e = std::get_if<Effect::Tell>(&effect.value)) {
    *out << "tell(" << e->session.text() << ", " << stateName(e->state) << ")";
  } else if (const auto* e = std::get_if<Effect::AskToRefit>(&effect.value)) {
    *out << "askToRefit(" << e->session.text() << ")";
  } else if (const auto* e = std::get_if<Effect::Announce>(&effect.value)) {
    *out << "announce(" << (e->size ? e->size->description() : "none") << ")";
  } else {
    *out << "cancelTimer";
  }
}

inline void PrintTo(const ScreenFitPolicy::Answer& answer, std::ostream* out) {
  using Answer = ScreenFitPolicy::Answer;
  if (const auto* a = std::get_if<Answer::Fitted>(&answer.value)) {
    *out << "fitted(";
    PrintTo(a->key, out);
    *out << ")";
  } else if (const auto* a = std::get_if<Answer::Make>(&answer.value)) {
    *out << "make(" << a->serial << ")";
  } else {
    // Indexed by the variant's own index, so the entries must follow the order of its
    // alternatives. The two blanks hold the places of the answers printed above, which carry data;
    // index 2 then prints "nothing" and index 5 "refused".
    constexpr const char* kNames[] = {"", "", "nothing", "takenOver", "busy", "refused"};
    *out << kNames[answer.value.index()];
  }
}

inline void PrintTo(const ScreenFitPolicy::Effects& effects, std::ostream* out) {
  *out << "[";
  for (std::size_t i = 0; i < effects.size(); ++i) {
    // The separator goes before every effect but the first, so an empty list prints as "[]" and no
    // comma trails.
    if (i > 0) *out << ", ";
    PrintTo(effects[i], out);
  }
  *out << "]";
}

// Answer first, then effects: a busy answer without effects reads "busy []".
inline void PrintTo(const ScreenFitPolicy::RequestResult& result, std::ostream* out) {
  PrintTo(result.answer, out);
  *out << " ";
  PrintTo(result.effects, out);
}

inline void PrintTo(const ScreenFitPolicy::ReleaseResult& result, std::ostream* out) {
  *out << (result.mine ? "mine " : "not mine ");
  PrintTo(result.effects, out);
}

// Here "fitted" encloses the effects that follow from the making, whereas an Answer's "fitted"
// encloses a key.
inline void PrintTo(const ScreenFitPolicy::Made& made, std::ostream* out) {
  using Made = ScreenFitPolicy::Made;
  if (const auto* m = std::get_if<Made::Fitted>(&made.value)) {
    *out << "fitted(";
    PrintTo(m->effects, out);
    *out << ")";
  } else if (const auto* m = std::get_if<Made::Stopped>(&made.value)) {
    *out << "stopped(" << ScreenFitPolicy::text(m->stop) << ")";
  } else {
    *out << "notMaking";
  }
}

// Only making and fitted carry a key to print. Idle is tested by name and what remains prints as
// "restoring", so a further phase needs a branch of its own.
inline void PrintTo(const ScreenFitPolicy::Phase& phase, std::ostream* out) {
  using Phase = ScreenFitPolicy::Phase;
  if (const auto* p = std::get_if<Phase::Making>(&phase.value)) {
    *out << "making(";
    PrintTo(p->key, out);
    *out << ")";
  } else if (const auto* p = std::get_if<Phase::Fitted>(&phase.value)) {
    *out << "fitted(";
    PrintTo(p->key, out);
    *out << ")";
  } else {
    *out << (std::holds_alternative<Phase::Idle>(phase.value) ? "idle" : "restoring");
  }
}

// Prints the policy's fields on one line, so that two policies that differ can be compared by eye.
// Empty optionals print as "none", and no departed sessions as "[ ]". The stop's text is wrapped
// in std::string to give both arms of the conditional a common type.
inline void PrintTo(const ScreenFitPolicy& policy, std::ostream* out) {
  *out << "{phase ";
  PrintTo(policy.phase, out);
  *out << ", owner " << (policy.owner ? policy.owner->text() : "none") << ", serial "
       << policy.serial << ", stop "
       << (policy.stop ? std::string(ScreenFitPolicy::text(*policy.stop)) : "none") << ", asleep "
       << policy.asleep << ", departed [";
  for (const auto& id : policy.departed) *out << " " << id.text();
  *out << " ], timer " << (policy.timer ? std::to_string(*policy.timer) : "none") << ", timers "
       << policy.timers << "}";
}

inline void PrintTo(const ScreenFitPolicy::Outcome& outcome, std::ostream* out) {
  *out << outcome.description();
}

}  // namespace orva

namespace orva::ScreenFitCheck {

// The lists of faults below go through testing::PrintToString, which comes back to this overload
// for each element.
inline void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.description(); }

inline void PrintTo(const Verdict& verdict, std::ostream* out) {
  if (const auto* v = std::get_if<Verdict::Waiting>(&verdict.value)) {
    *out << "waiting(" << testing::PrintToString(v->ids) << ")";
  } else if (const auto* v = std::get_if<Verdict::Wrong>(&verdict.value)) {
    *out << "wrong(" << testing::PrintToString(v->faults) << ")";
  } else {
    *out << "ok";
  }
}

// The kind decides which field is shown: the reason for stale, the faults for unsettled, neither
// for ready. The switch has no default, so a compiler that warns about unhandled enumerators will
// point here when a kind is added.
inline void PrintTo(const Ready& ready, std::ostream* out) {
  switch (ready.kind) {
    case Ready::Kind::stale: *out << "stale(" << ready.why << ")"; break;
    case Ready::Kind::unsettled:
      *out << "unsettled(" << testing::PrintToString(ready.faults) << ")";
      break;
    case Ready::Kind::ready: *out << "ready"; break;
  }
}

}  // namespace orva::ScreenFitCheck

namespace orva::ScreenFitWatch {

// Shares its name with ScreenFitCheck's Verdict but is another type; the namespace of the argument
// picks the right printer.
inline void PrintTo(const Verdict& verdict, std::ostream* out) {
  if (const auto* v = std::get_if<Verdict::Changed>(&verdict.value)) {
    const auto& c = v->change;
    *out << "changed(added " << testing::PrintToString(c.added) << ", removed "
         << testing::PrintToString(c.removed) << ", modes " << testing::PrintToString(c.modes)
         << ", mirrored " << testing::PrintToString(c.mirrored) << ", fittedGone " << c.fittedGone
         << ")";
  } else if (const auto* v = std::get_if<Verdict::NotAsMade>(&verdict.value)) {
    *out << "notAsMade(" << testing::PrintToString(v->faults) << ")";
  } else {
    *out << "asMade";
  }
}

}  // namespace orva::ScreenFitWatch
