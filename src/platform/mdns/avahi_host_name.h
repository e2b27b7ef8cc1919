#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orva::mdns {

// The name this computer answers to on the local network, as the mDNS daemon registered it
// ("studio.local", or "studio-2.local" once another host held the first), followed as the daemon
// changes it. Waits for a daemon that is not running yet and comes back with one that restarts.
class AvahiHostName {
 public:
  // Runs on the mDNS loop's thread whenever the name changes or goes.
  using Changed = std::function<void()>;

  explicit AvahiHostName(Changed changed = nullptr);
  // Never from inside `changed`.
  ~AvahiHostName();
  AvahiHostName(const AvahiHostName&) = delete;
  AvahiHostName& operator=(const AvahiHostName&) = delete;

  // None while no daemon runs or it is still establishing its name. Any thread.
  std::optional<std::string> current() const;

 private:
  class Core;
  std::unique_ptr<Core> core_;
};

}  // namespace orva::mdns
