#pragma once

#include <avahi-common/watch.h>

#include <chrono>

#include "platform/net/net_error.h"

namespace orva::mdns {

// The one Avahi event loop of the process: a thread of its own on which every Avahi callback runs
// with the loop's lock held. Made on first use and never ended, so no owner has to outlive
// another. Calls into Avahi from any other thread take the lock first (AvahiLoop::Lock); code
// running in an Avahi callback already holds it and must not take it again.
class AvahiLoop {
 public:
  // Holds the loop's lock while it lives.
  class Lock {
   public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
  };

  // What Avahi objects are made with.
  static const AvahiPoll* api();

  // A one-shot timer on the loop. Call with the lock held; free the result with cancel() unless
  // it has fired.
  static AvahiTimeout* after(std::chrono::milliseconds delay, AvahiTimeoutCallback callback,
                             void* context);
  static void cancel(AvahiTimeout* timeout);
};

// An Avahi error code as our typed failure.
net::NetError dnsServiceError(int avahiError);

}  // namespace orva::mdns
