#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/queue.h"
#include "platform/mdns/service_browser.h"

namespace orva::mdns {

// Browses one DNS-SD type in the default domain through avahi-daemon, on every interface and
// protocol, and reads the TXT record of each service found. Ready once the daemon runs the browse;
// failed when the daemon cannot be reached or goes away (the owner decides when to try again).
// Results list each service once, however many interfaces it is seen on; one not resolved yet has
// an empty TXT map. Nothing but the cancelled state is delivered after cancel().
class AvahiBrowser final : public ServiceBrowser {
 public:
  explicit AvahiBrowser(std::string type);
  ~AvahiBrowser() override;

  AvahiBrowser(const AvahiBrowser&) = delete;
  AvahiBrowser& operator=(const AvahiBrowser&) = delete;

  // Set the handlers before start().
  void setStateHandler(StateHandler handler) override;
  void setResultsHandler(ResultsHandler handler) override;
  void start(QueueRef queue) override;
  // Call it on the queue the browser was started on.
  void cancel() override;

 private:
  class Core;
  std::shared_ptr<Core> core_;
};

}  // namespace orva::mdns
