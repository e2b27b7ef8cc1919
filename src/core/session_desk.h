#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/connected_client.h"
#include "core/host_session.h"
#include "core/login_verdict.h"
#include "core/outside_relay.h"
#include "core/pairing_flow.h"
#include "core/phone_sound.h"
#include "core/punched_end.h"
#include "core/server_admission.h"
#include "core/session_entry.h"
#include "core/session_registry.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/logger.h"
#include "platform/net/connection.h"
#include "protocol/client_message.h"

namespace orva {

// The server's sessions from admission to their end: it lets a connection in (or refuses it),
// makes it a session with its handshake deadline, promotes the one that logs in to the current
// session (ending the one it replaces) and settles the books when a connection ends. It keeps
// the session registry and the current session with the address it came from.
//
// Confined to the server queue. It tells its delegate, the server, on that queue, except of a
// phone of another protocol version, which it passes on at once from the session's queue. It
// holds the delegate weakly, since the delegate owns it, and does nothing once it is gone.
class SessionDesk : public std::enable_shared_from_this<SessionDesk> {
 public:
  using Admission = ServerAdmission::Admission;

  class Delegate {
   public:
    virtual ~Delegate() = default;
    // `session` logged in and is the current session now. `localDevice`: by its own key, on
    // the local network.
    virtual void loggedIn(const HostSessionRef& session, const ConnectedClient& client,
                          bool localDevice) = 0;
    // The logged-in phone left; no one is logged in now.
    virtual void loggedOut() = 0;
    // The current phone's stream figures and sound.
    virtual void statsArrived(const StatsMessage& stats, const std::string& resolution) = 0;
    virtual void soundChanged(PhoneSound sound) = 0;
    // A phone speaking another protocol version knocked; told on that session's queue.
    virtual void otherVersion(std::uint16_t version) = 0;
    // A place or punch message of a session, current or not.
    virtual void placeMessage(const HostSessionRef& session, const ClientMessage& message) = 0;
  };

  // The parts it works with, all owned by the server and confined to its queue.
  struct Parts {
    SerialQueueRef queue;
    std::shared_ptr<Clock> clock;
    ServerAdmission& admission;
    PairingFlow& pairing;
    const OutsideRelay& relay;
    // Makes the session for an admitted connection; a door hands over its own queue.
    std::function<HostSessionRef(const Uuid& id, net::ConnectionRef connection,
                                 SerialQueueRef sessionQueue)>
        makeSession;
  };

  static std::shared_ptr<SessionDesk> make(Parts parts, std::weak_ptr<Delegate> delegate);
  SessionDesk(const SessionDesk&) = delete;
  SessionDesk& operator=(const SessionDesk&) = delete;

  // Admits a connection and starts its session, or refuses it silently on the wire and in the
  // log; a door's `onEnd` hears of a refusal and, later, of how the connection ended.
  void accept(net::ConnectionRef connection, SessionEntry entry,
              SerialQueueRef sessionQueue = nullptr,
              std::function<void(PunchedEnd)> onEnd = nullptr);

  // The logged-in session; none between logins.
  const HostSessionRef& current() const { return current_; }
  // Where the current session came from; none between logins.
  const std::optional<std::string>& currentAddress() const { return currentAddress_; }
  // The current session and every one still in its handshake.
  std::vector<HostSessionRef> liveSessions() const;
  // Closes, with `notice`, the live sessions of the registered phones among `devices`.
  void closeSessionsOf(const std::set<std::string>& devices, const char* notice) const;
  // No one is logged in and no handshake is under way.
  bool idle() const { return current_ == nullptr && !sessions_.anyHandshaking(); }

  const SessionRegistry& registry() const { return sessions_; }
  // The phone of `session` is now the registered phone `deviceID`.
  void notePairedDevice(const HostSession& session, std::string deviceID);
  // The report about a logged-in session, with the device id the registry holds for it.
  ConnectedClient connectedClient(const HostSession& session, std::string name, bool outside) const;

 private:
  class SessionLink;

  SessionDesk(Parts parts, std::weak_ptr<Delegate> delegate);
  // Runs `work` on the queue with the desk, while the desk and its delegate both still exist.
  void onQueue(std::function<void(SessionDesk&, Delegate&)> work);
  void armHandshakeDeadline(const HostSessionRef& session, const SessionEntry& entry);
  void promote(const HostSessionRef& session, const LoginVerdict& verdict,
               const HelloMessage& hello, const Admission& admission, const SessionEntry& entry,
               Delegate& delegate);
  void closed(const HostSessionRef& session, const std::optional<net::NetError>& error,
              const std::string& limitKey, Delegate& delegate);
  void settleOutsideSession(const HostSession& session, SessionRegistry::Record& record,
                            const std::optional<net::NetError>& error);

  const Parts parts_;
  const std::weak_ptr<Delegate> delegate_;
  const Logger log_{LogCategory::server};
  SessionRegistry sessions_;
  HostSessionRef current_;
  std::optional<std::string> currentAddress_;
};

using SessionDeskRef = std::shared_ptr<SessionDesk>;

}  // namespace orva
