#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/host_session.h"
#include "core/punched_end.h"
#include "core/session_entry.h"
#include "platform/dispatch/clock.h"
#include "platform/uuid.h"

namespace orva {

// What the server knows of each session it admitted, one record per session id, from admission
// until the connection ends; take() removes a record whole, so nothing of a closed session stays
// behind. Confined to the server's queue, like the server.
class SessionRegistry {
 public:
  // How a logged-in phone is known.
  struct Login {
    std::optional<std::string> deviceID;  // none for a password or ticket login until paired
    bool byTicket = false;
  };

  struct Record {
    SessionEntry entry;
    // The session while its hello has not been judged yet, and what its handshake is counted by.
    HostSessionRef handshaking;
    std::string limitKey;
    std::optional<Date> outsideSince;  // for a connection from outside, when it was admitted
    std::function<void(PunchedEnd)> onPunchedEnd;  // for a connection a punch door handed over
    std::optional<Login> login;                    // once the phone logged in
  };

  void add(const Uuid& id, Record record);
  const Record* find(const Uuid& id) const;
  // Removes the record and hands it back; nothing when there is none (any more).
  std::optional<Record> take(const Uuid& id);
  std::size_t size() const { return records_.size(); }

  // --- handshakes ---
  // Ends the handshake of that session; false when it is no longer handshaking.
  bool endHandshake(const Uuid& id);
  HostSessionRef handshaking(const Uuid& id) const;
  std::vector<HostSessionRef> handshakingSessions() const;
  std::size_t handshakesUnder(const std::string& limitKey) const;
  bool anyHandshaking() const;

  // --- logins ---
  void noteLogin(const Uuid& id, Login login);
  // The phone of that session now has a key of its own.
  void notePairedDevice(const Uuid& id, std::string deviceID);
  // The device id a session logged in with or was paired as; nothing for a password or ticket
  // login not yet paired, or a session not logged in.
  std::optional<std::string> deviceOf(const Uuid& id) const;
  // Logged in with a device key of its own, not through the QR ticket.
  bool isDeviceKeyLogin(const Uuid& id) const;
  // Logged in with the access password and still known by it alone.
  bool isPasswordLogin(const Uuid& id) const;
  bool isOutside(const Uuid& id) const;

 private:
  Record* mutableRecord(const Uuid& id);

  std::map<Uuid, Record> records_;
};

}  // namespace orva
