#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/uuid.h"
#include "values/fit_status.h"
#include "values/screen_fit_size.h"

namespace orva {

// Who holds the screen fit, where it stands and what must happen next. A plain value: every event
// changes its fields and hands back what the fitter is to carry out, strictly in list order. It
// reads no clock, takes no lock and calls nothing, so every rule of ownership and hand-over can be
// tried without a display. The fitter keeps exactly one for the whole process.
struct ScreenFitPolicy {
  // What a fit is made of: the monitors to fit, each with the size of the virtual display made for
  // it. Two fits are the same fit exactly when their keys are equal.
  struct Key {
    struct Target {
      std::uint32_t display = 0;
      ScreenFit::Size size;
      friend bool operator==(const Target&, const Target&) = default;
    };

    Key() = default;
    // Targets come in any order and are kept in ascending display id (stably), so keys built from
    // the same monitors compare equal however they were gathered.
    explicit Key(std::vector<Target> targets);

    // The size of `display`'s target; the first target's size when the display is absent or not a
    // target, and 0×0 when there are no targets.
    ScreenFit::Size size(std::optional<std::uint32_t> display) const;

    std::vector<Target> targets;

    friend bool operator==(const Key&, const Key&) = default;
  };

  struct Phase {
    struct Making {
      Key key;
      friend bool operator==(const Making&, const Making&) = default;
    };
    struct Fitted {
      Key key;
      friend bool operator==(const Fitted&, const Fitted&) = default;
    };
    struct Idle {
      friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Restoring {
      friend bool operator==(const Restoring&, const Restoring&) = default;
    };

    static Phase making(Key key) { return {Making{std::move(key)}}; }
    static Phase fitted(Key key) { return {Fitted{std::move(key)}}; }
    static Phase idle() { return {Idle{}}; }
    static Phase restoring() { return {Restoring{}}; }

    std::variant<Making, Fitted, Idle, Restoring> value = Idle{};
    friend bool operator==(const Phase&, const Phase&) = default;
  };

  // Why a fit in the making must stop at its next check point. The text is the case's name.
  enum class Stop { ownerLeft, released, revoked, sleep, displayEnded };

  // Why the screen is put back. The text is what the fitter logs.
  enum class Reason {
    turnedOff,
    refit,
    shapesMatch,
    phoneGone,
    revoked,
    sleep,
    displayEnded,
    displaysChanged,
    notAsMade,
  };

  static std::string_view text(Stop stop);
  static std::optional<Stop> stopFromText(std::string_view text);
  static std::string_view text(Reason reason);
  static std::optional<Reason> reasonFromText(std::string_view text);

  // One thing the fitter must do.
  struct Effect {
    // Start putting the screen back.
    struct Restore {
      Reason reason = Reason::turnedOff;
      friend bool operator==(const Restore&, const Restore&) = default;
    };
    // Deliver timerFired(token) after `seconds`.
    struct StartTimer {
      std::int64_t token = 0;
      double seconds = 0;
      friend bool operator==(const StartTimer&, const StartTimer&) = default;
    };
    // Ask that session to turn its fit off (the user at the computer took the screen back).
    struct AskToTurnOff {
      Uuid session;
      friend bool operator==(const AskToTurnOff&, const AskToTurnOff&) = default;
    };
    // Tell that session which fit state its phone is to hear.
    struct Tell {
      Uuid session;
      FitStatus::State state = FitStatus::State::failed;
      friend bool operator==(const Tell&, const Tell&) = default;
    };
    // Ask that session to apply its fit again.
    struct AskToRefit {
      Uuid session;
      friend bool operator==(const AskToRefit&, const AskToRefit&) = default;
    };
    // A fit of this virtual size now stands; none: no fit stands.
    struct Announce {
      std::optional<ScreenFit::Size> size;
      friend bool operator==(const Announce&, const Announce&) = default;
    };
    // Call off the running owner-left timer.
    struct CancelTimer {
      friend bool operator==(const CancelTimer&, const CancelTimer&) = default;
    };

    static Effect restore(Reason reason) { return {Restore{reason}}; }
    static Effect startTimer(std::int64_t token, double seconds) {
      return {StartTimer{token, seconds}};
    }
    static Effect askToTurnOff(Uuid session) { return {AskToTurnOff{session}}; }
    static Effect tell(Uuid session, FitStatus::State state) { return {Tell{session, state}}; }
    static Effect askToRefit(Uuid session) { return {AskToRefit{session}}; }
    static Effect announce(std::optional<ScreenFit::Size> size) { return {Announce{size}}; }
    static Effect cancelTimer() { return {CancelTimer{}}; }

    std::variant<Restore, StartTimer, AskToTurnOff, Tell, AskToRefit, Announce, CancelTimer> value;
    friend bool operator==(const Effect&, const Effect&) = default;
  };
  using Effects = std::vector<Effect>;

  // The answer to a session's request.
  struct Answer {
    // A fit for exactly this key stands; the requester owns it from now on.
    struct Fitted {
      Key key;
      friend bool operator==(const Fitted&, const Fitted&) = default;
    };
    // The requester's fit is to be made now, under this serial.
    struct Make {
      std::int64_t serial = 0;
      friend bool operator==(const Make&, const Make&) = default;
    };
    // No key, and nothing fitted or changing.
    struct Nothing {
      friend bool operator==(const Nothing&, const Nothing&) = default;
    };
    // The fit in the making was for a session that left; the requester owns it and waits.
    struct TakenOver {
      friend bool operator==(const TakenOver&, const TakenOver&) = default;
    };
    // Another change runs (maybe one this request began): wait for it, then ask again.
    struct Busy {
      friend bool operator==(const Busy&, const Busy&) = default;
    };
    // The session has closed already, or the computer is going to sleep.
    struct Refused {
      friend bool operator==(const Refused&, const Refused&) = default;
    };

    static Answer fitted(Key key) { return {Fitted{std::move(key)}}; }
    static Answer make(std::int64_t serial) { return {Make{serial}}; }
    static Answer nothing() { return {Nothing{}}; }
    static Answer takenOver() { return {TakenOver{}}; }
    static Answer busy() { return {Busy{}}; }
    static Answer refused() { return {Refused{}}; }

    std::variant<Fitted, Make, Nothing, TakenOver, Busy, Refused> value;
    friend bool operator==(const Answer&, const Answer&) = default;
  };

  struct RequestResult {
    Answer answer;
    Effects effects;
    friend bool operator==(const RequestResult&, const RequestResult&) = default;
  };

  struct ReleaseResult {
    bool mine = false;  // the session held the fit
    Effects effects;
    friend bool operator==(const ReleaseResult&, const ReleaseResult&) = default;
  };

  // The answer to the fit maker's end of its steps.
  struct Made {
    // The fit stands; perform these.
    struct Fitted {
      Effects effects;
      friend bool operator==(const Fitted&, const Fitted&) = default;
    };
    // Made, but stopped meanwhile: the phase is restoring and the maker puts the screen back.
    struct Stopped {
      Stop stop = Stop::released;
      friend bool operator==(const Stopped&, const Stopped&) = default;
    };
    // Nothing was being made, or nothing was mirrored.
    struct NotMaking {
      friend bool operator==(const NotMaking&, const NotMaking&) = default;
    };

    static Made fitted(Effects effects) { return {Fitted{std::move(effects)}}; }
    static Made stopped(Stop stop) { return {Stopped{stop}}; }
    static Made notMaking() { return {NotMaking{}}; }

    std::variant<Fitted, Stopped, NotMaking> value;
    friend bool operator==(const Made&, const Made&) = default;
  };

  // What the fitter answers a session's fit request; the session sends its status to the phone.
  struct Outcome {
    // The fit stands; the size is the virtual display's for the display the session streams.
    struct Fitted {
      ScreenFit::Size size;
      friend bool operator==(const Fitted&, const Fitted&) = default;
    };
    // The fit did not come about or did not last; none: failed.
    struct Ended {
      std::optional<FitStatus::State> state;
      friend bool operator==(const Ended&, const Ended&) = default;
    };
    // The shapes already match, or no monitor qualifies.
    struct NotNeeded {
      friend bool operator==(const NotNeeded&, const NotNeeded&) = default;
    };
    // No virtual displays here, or screen fit is off until the program restarts.
    struct Unsupported {
      friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    struct Failed {
      friend bool operator==(const Failed&, const Failed&) = default;
    };

    static Outcome fitted(ScreenFit::Size size) { return {Fitted{size}}; }
    static Outcome ended(std::optional<FitStatus::State> state) { return {Ended{state}}; }
    static Outcome notNeeded() { return {NotNeeded{}}; }
    static Outcome unsupported() { return {Unsupported{}}; }
    static Outcome failed() { return {Failed{}}; }

    // Sides beyond what the wire carries are clamped to 0...65535.
    FitStatus status() const;
    // For the session's log line: "fitted 2342×1080", "ended (offByMac)", "ended", "notNeeded".
    std::string description() const;

    std::variant<Fitted, Ended, NotNeeded, Unsupported, Failed> value;
    friend bool operator==(const Outcome&, const Outcome&) = default;
  };

  // --- events ---

  // `key` comes from the plan; none when the plan found nothing to fit.
  RequestResult request(const Uuid& by, const std::optional<Key>& key);
  // The session turns its fit off.
  ReleaseResult release(const Uuid& by);
  // The session turns its fit off while it is still being made; true when the stop was recorded.
  bool cancelMaking(const Uuid& by);
  // The session closed.
  Effects left(const Uuid& session);
  // The user at the computer takes the screen back.
  Effects revokeAtMac();
  Effects willSleep();
  // The system ended a virtual display made for the fit of `fitSerial`.
  Effects displayEnded(std::int64_t fitSerial);
  Effects timerFired(std::int64_t token);
  // Asked by the fit maker at each check point; `mirrored`: a monitor already mirrors a virtual
  // display. False means stop now.
  bool proceed(bool mirrored);
  Made made(bool mirrored);
  // Putting the screen back has ended.
  Effects restored();
  // The display watch allows a refit after the monitors changed under a standing fit.
  Effects changedUnderFit();
  // The fitter gives a standing fit up (the monitors keep changing, or it is not as made).
  Effects giveUp(Reason reason);

  // The standing fit's key when `session` owns it; changes nothing.
  std::optional<Key> fittedKey(const Uuid& session) const;

  // --- state, in the order the fitter starts with ---

  Phase phase = Phase::idle();
  // None after the owner left, a release or revoke, and while restoring.
  std::optional<Uuid> owner = std::nullopt;
  std::int64_t serial = 0;  // of the last fit started; the fit's virtual displays carry it
  std::optional<Stop> stop = std::nullopt;
  bool asleep = false;              // set by willSleep(); the fitter clears it on wake
  std::vector<Uuid> departed = {};  // closed sessions, oldest first, at most the last 8
  std::optional<std::int64_t> timer = std::nullopt;  // the one owner-left timer that counts
  std::int64_t timers = 0;                           // tokens drawn so far

  friend bool operator==(const ScreenFitPolicy&, const ScreenFitPolicy&) = default;

 private:
  Effects beginRestore(Reason reason);
  void recordStop(Stop next);
  void tellOwner(FitStatus::State state, Effects& effects) const;
  Effect startOwnerLeftTimer();
};

}  // namespace orva
