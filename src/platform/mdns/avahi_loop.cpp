/*
 * Runs one Avahi threaded poll for the whole process and wraps its lock, timers and error codes.
 * Whichever call comes first, a Lock or api(), creates the loop and starts its thread through
 * sharedLoop(). The timer functions take no lock themselves.
 */
#include "platform/mdns/avahi_loop.h"

#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include "platform/check.h"

namespace orva::mdns {
namespace {

// Deliberately never freed: Avahi objects of services that end late, or never, still need it.
AvahiThreadedPoll* sharedLoop() {
  // A static local is initialised once even when several threads get here first together; the
  // others wait for it.
  static AvahiThreadedPoll* const loop = [] {
    AvahiThreadedPoll* made = avahi_threaded_poll_new();
    check(made != nullptr, "cannot create the Avahi event loop");
    check(avahi_threaded_poll_start(made) >= 0, "cannot start the Avahi event loop thread");
    return made;
  }();
  return loop;
}

}  // namespace

AvahiLoop::Lock::Lock() { avahi_threaded_poll_lock(sharedLoop()); }

AvahiLoop::Lock::~Lock() { avahi_threaded_poll_unlock(sharedLoop()); }

const AvahiPoll* AvahiLoop::api() { return avahi_threaded_poll_get(sharedLoop()); }

AvahiTimeout* AvahiLoop::after(std::chrono::milliseconds delay, AvahiTimeoutCallback callback,
                               void* context) {
  timeval when{};
  // timeout_new takes a point in time, not a delay: now plus the milliseconds (5s arrives as
  // 5000), without jitter.
  avahi_elapse_time(&when, static_cast<unsigned>(delay.count()), 0);
  return api()->timeout_new(api(), &when, callback, context);
}

void AvahiLoop::cancel(AvahiTimeout* timeout) { api()->timeout_free(timeout); }

net::NetError dnsServiceError(int avahiError) {
  return net::NetError{.kind = net::NetError::Kind::dnsService,
                       .code = avahiError,
                       .description = avahi_strerror(avahiError),
                       .tls = std::nullopt};
}

}  // namespace orva::mdns
