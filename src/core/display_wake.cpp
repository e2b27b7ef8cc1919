/*
 * Polls the desktop until its main display can be streamed and reports one outcome. readyCatalog
 * puts the call's state in a shared Attempts and queues the first attempt; each attempt either
 * calls done and ends, or queues the next one. Between polls the queued closure is what keeps that
 * state alive.
 */
#include "core/display_wake.h"

#include "platform/log/logger.h"

namespace orva::DisplayWake {

namespace {

const Logger kLog(LogCategory::session);

// One call's progress from attempt to attempt.
struct Attempts : std::enable_shared_from_this<Attempts> {
  QueueRef queue;
  Probes probes;
  TaskChain::TokenRef token;
  std::function<void(Outcome)> done;
  Date started;
  bool waited = false;
  bool saidWaiting = false;

  std::int64_t elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(queue->clock().now() - started)
        .count();
  }

  void attempt() {
    // A cancellation is noticed only when an attempt begins, so it can take a poll interval to
    // show; a null token never cancels.
    if (token && token->isCancelled()) {
      done(Failed{Failed::Kind::cancelled, "cancelled"});
      return;
    }
    const bool asleep = probes.mainAsleep();
    LoadResult loaded = probes.load();
    const auto* catalog = std::get_if<DisplayCatalog>(&loaded);
    // A load error ends the wait at once only when capture is not allowed; otherwise it is retried
    // until the limit.
    if (!catalog && !probes.captureAllowed()) {
      done(Failed{Failed::Kind::loadFailed, std::get<LoadError>(loaded).description});
      return;
    }
    const bool listed = catalog && catalog->displays().contains(catalog->mainID());
    const std::int64_t elapsed = elapsedMs();
    const bool pastLimit =
        elapsed >= std::chrono::duration_cast<std::chrono::milliseconds>(kLimit).count();
    // Past the limit a listed display is handed on even if it still sleeps. Time is checked only
    // during an attempt, so one at 7,900 ms waits again and the last runs at about 8,100 ms.
    if (listed && (!asleep || pastLimit)) {
      if (saidWaiting) kLog.notice("screen ready after {} ms", elapsed);
      done(Ready{*catalog, waited});
      return;
    }
    if (pastLimit) {
      kLog.error("screen not ready after {} ms", elapsed);
      if (catalog) {
        done(Failed{Failed::Kind::noDisplay, kNoDisplayText});
      } else {
        done(Failed{Failed::Kind::loadFailed, std::get<LoadError>(loaded).description});
      }
      return;
    }
    if (!saidWaiting) {
      kLog.notice("screen not ready (asleep {}, listed {}): waiting", asleep, listed);
      saidWaiting = true;
    }
    queue->asyncAfter(kPollInterval, [self = shared_from_this()] {
      self->waited = true;
      self->attempt();
    });
  }
};

}  // namespace

void readyCatalog(QueueRef queue, Probes probes, TaskChain::TokenRef token,
                  std::function<void(Outcome)> done) {
  auto attempts = std::make_shared<Attempts>();
  attempts->queue = queue;
  attempts->probes = std::move(probes);
  attempts->token = std::move(token);
  attempts->done = std::move(done);
  attempts->started = queue->clock().now();
  queue->async([attempts] { attempts->attempt(); });
}

}  // namespace orva::DisplayWake
