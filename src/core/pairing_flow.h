#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/host_session.h"
#include "core/pairing_desk.h"
#include "core/pairing_state.h"
#include "core/session_entry.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/logger.h"
#include "protocol/client_message.h"
#include "protocol/paired_device.h"
#include "protocol/qba_security.h"
#include "protocol/qr_window.h"

namespace orva {

// How a logged-in phone gets a key of its own, in three steps: the desk writes a new pairing
// down, the keychain takes it, and once the local listener offers the key the phone is told it.
// At every step the phone may have left, been replaced or been removed; each step then takes
// back what the ones before did. It also carries out removals from the paired-phone list.
//
// Owns the pairing desk (the paired phones, the password's key, the pairing and QR windows).
// Confined to the server queue; it tells its delegate, the server, on that queue, and holds it
// weakly since the delegate owns it.
class PairingFlow : public std::enable_shared_from_this<PairingFlow> {
 public:
  // The identity the password key is offered under.
  static constexpr const char* kPasswordIdentity = "qba-v1";
  // What a phone hears when its registration was removed.
  static constexpr const char* kRemovedNotice =
      "Mac에서 이 아이폰의 등록을 지웠습니다. 다시 연결하려면 비밀번호를 입력하세요.";

  // Why a new key must be issued to a logged-in phone.
  struct Grant {
    enum class Kind { ticket, password };
    Kind kind = Kind::password;
    QRWindow::Taken taken;  // the lent ticket, for a ticket grant
    SessionEntry entry;     // how the ticket's phone came in

    bool byTicket() const { return kind == Kind::ticket; }
  };

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void pairingChanged(const PairingState& state) = 0;
    // The listeners must offer the current keys; `localOffers` runs once the local one does.
    virtual void offerNewKeys(std::function<void()> localOffers) = 0;
    // Writes the list to the keychain; `done` hears on the server queue whether it did.
    virtual void saveDevices(std::vector<PairedDevice> devices, std::function<void(bool)> done) = 0;
    // Whether `session` is still the logged-in one.
    virtual bool isCurrent(const HostSessionRef& session) const = 0;
    // The phone of `session` is now the registered phone `deviceID`.
    virtual void deviceNoted(const HostSessionRef& session, const std::string& deviceID) = 0;
    // The phone holds its key; the flow has closed what the grant opened.
    virtual void paired(const HostSessionRef& session, const HelloMessage& hello,
                        const Grant& grant) = 0;
    // A removal went through but the keychain did not take it.
    virtual void removalNotSaved() = 0;
  };

  static std::shared_ptr<PairingFlow> make(SerialQueueRef queue, std::shared_ptr<Clock> clock,
                                           std::string hostID, std::weak_ptr<Delegate> delegate);
  PairingFlow(const PairingFlow&) = delete;
  PairingFlow& operator=(const PairingFlow&) = delete;

  PairingDesk& desk() { return *desk_; }
  const PairingDesk& desk() const { return *desk_; }

  // The password key leads while pairing is open, so a phone without a key of its own finds it
  // first; the internet listener never offers it.
  std::vector<QBASecurity::PSK> localKeys() const;
  std::vector<QBASecurity::PSK> internetKeys() const;

  // Gives the logged-in `session` a key of its own, or tells it why not.
  void issue(const HostSessionRef& session, const HelloMessage& hello, const Grant& grant);
  // Removes the matching phones; returns their ids.
  std::set<std::string> remove(const std::function<bool(const PairedDevice&)>& matches);

 private:
  PairingFlow(SerialQueueRef queue, std::shared_ptr<Clock> clock, std::string hostID,
              std::weak_ptr<Delegate> delegate);
  PairingDesk::Hooks deskHooks();
  std::shared_ptr<Delegate> delegate() const { return delegate_.lock(); }
  bool isCurrent(const HostSessionRef& session) const;

  void stored(const std::weak_ptr<HostSession>& session, const PairedDevice& record,
              const Grant& grant, const HelloMessage& hello, bool ok);
  void keyOffered(const std::weak_ptr<HostSession>& session, const PairedDevice& record,
                  const Grant& grant, const HelloMessage& hello, std::optional<Date> windowEnd);
  void giveUp(const HostSessionRef& session, const Grant& grant, const char* notice);

  const SerialQueueRef queue_;
  const std::shared_ptr<Clock> clock_;
  const std::string hostID_;
  const std::weak_ptr<Delegate> delegate_;
  const Logger log_{LogCategory::server};
  PairingDeskRef desk_;
};

using PairingFlowRef = std::shared_ptr<PairingFlow>;

}  // namespace orva
