#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/pairing_state.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/work_item.h"
#include "platform/log/logger.h"
#include "protocol/paired_device.h"
#include "protocol/paired_device_store.h"
#include "protocol/qba_security.h"
#include "protocol/qr_window.h"

namespace orva {

// The server's pairing desk: the paired-phone list, the access password's key, the pairing
// window that lets the password pair a new phone, and the QR window with its one-time ticket.
// It decides who may pair and writes new pairings down; the server carries the decisions to the
// phone.
//
// Confined to the server's queue. Every change is told through the hooks, on that queue, in the
// order it happened: the new pairing situation, and whether the listeners must offer new keys.
class PairingDesk : public std::enable_shared_from_this<PairingDesk> {
 public:
  static constexpr Duration kPairingWindow = std::chrono::seconds(300);
  // Timers aim this long past the deadline they close, so the deadline has surely passed.
  static constexpr Duration kCloseMargin = std::chrono::milliseconds(500);
  static constexpr std::size_t kMostPairedPhones = 20;

  struct Hooks {
    std::function<void(PairingState)> changed;
    std::function<void()> keysChanged;
    // Writes the list to the keychain; `done` hears, on the desk's queue, whether it did.
    std::function<void(std::vector<PairedDevice> devices, std::function<void(bool ok)> done)> save;
  };

  // Why a logged-in phone gets no key of its own.
  enum class Refusal {
    storeUnreadable,  // the keychain could not be read at start
    full,             // kMostPairedPhones are paired and the phone replaces none of them
  };
  // A new pairing, not yet written down.
  struct Pairing {
    PairedDevice record;
    std::optional<std::string> replacing;  // the pairing of the same install it takes over
  };

  static std::shared_ptr<PairingDesk> make(SerialQueueRef queue, std::shared_ptr<Clock> clock,
                                           Hooks hooks);
  ~PairingDesk();
  PairingDesk(const PairingDesk&) = delete;
  PairingDesk& operator=(const PairingDesk&) = delete;

  // Takes the password's key and the paired phones, or why they could not be read.
  void load(Bytes passwordKey, const PairedDeviceStore::LoadResult& devices);
  void setPasswordKey(Bytes key) { passwordKey_ = std::move(key); }

  // --- what stands ---
  // Whether the password pairs new phones now. Read at every call, so pairing closes at the
  // window's end even when the timer runs late after a sleep.
  bool pairingOpen() const;
  const Bytes& passwordKey() const { return passwordKey_; }
  const std::vector<PairedDevice>& devices() const { return devices_; }
  const PairedDevice* device(const std::string& id) const;
  bool isListed(const std::string& id) const { return device(id) != nullptr; }
  bool storeReadable() const { return !storeProblem_; }
  const QRWindow& qr() const { return qr_; }
  // The open QR window while its deadline has not passed.
  const QRWindow::Open* liveQR() const;
  // The ticket while it can be taken, then every paired phone's key.
  std::vector<QBASecurity::PSK> ticketKey() const;
  std::vector<QBASecurity::PSK> deviceKeys() const;

  // --- the windows ---
  // Opens the pairing window for kPairingWindow, with a fresh QR window.
  void openPairing();
  void closePairing();
  // Opens a QR window at first run, when no phone is paired and none is open.
  void openFirstRunQR();
  void renewQR();
  void closeQR(const char* reason);
  // Lends the open ticket to the login that names it.
  std::optional<QRWindow::Taken> takeTicket(const std::string& id);
  // The phone left before its key went out: the code works again while its window lasts.
  void returnTicket(const QRWindow::Taken& taken);
  // The ticket's phone has its key: the window closes.
  void finishTicket(const QRWindow::Taken& taken);
  // A password pairing ends the pairing window; the end is handed back in case the phone leaves
  // before its key goes out, so the window can run on.
  std::optional<Date> endWindowForPairing();
  void resumeWindow(std::optional<Date> until);

  // --- the list ---
  // The keychain is written at most once a day per phone, unless the phone's name changed.
  void noteLogin(const PairedDevice& device, const std::string& name);
  std::variant<Refusal, Pairing> newPairing(const std::string& deviceName,
                                            const std::string& installID, bool byTicket) const;
  void store(const Pairing& pairing, std::function<void(bool ok)> saved);
  void forget(const std::string& id);
  // Removes the matching phones and answers their ids; none while the store is unreadable.
  std::set<std::string> remove(const std::function<bool(const PairedDevice&)>& matches,
                               std::function<void(bool ok)> saved);

 private:
  PairingDesk(SerialQueueRef queue, std::shared_ptr<Clock> clock, Hooks hooks);

  void publish();
  std::optional<QRState> qrState() const;
  void changeKeys() const;
  void endPairingWindow();
  void schedulePairingClose();
  void cancelPairingTimer();
  void openQRWindow(bool publish);
  void scheduleQRClose(std::uint64_t generation, Duration after);
  void cancelQRTimers();
  void qrTimeUp(std::uint64_t generation);
  void update(std::function<void(std::vector<PairedDevice>&)> change, bool persist,
              std::function<void(bool)> saved);
  static std::map<std::string, Date> seen(const std::vector<PairedDevice>& devices);
  ContinuousTime continuousNow() const { return clock_->continuous(); }
  Date now() const { return clock_->now(); }

  const SerialQueueRef queue_;
  const std::shared_ptr<Clock> clock_;
  const Hooks hooks_;
  const Logger log_{LogCategory::server};

  Bytes passwordKey_;
  std::vector<PairedDevice> devices_;
  std::map<std::string, Date> seenSaved_;
  std::optional<std::string> storeProblem_;
  std::optional<Date> pairingOpenUntil_;
  WorkItemRef pairingTimer_;
  QRWindow qr_;
  std::vector<WorkItemRef> qrTimers_;
  bool qrTimedOut_ = false;
};

using PairingDeskRef = std::shared_ptr<PairingDesk>;

}  // namespace orva
