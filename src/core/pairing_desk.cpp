/*
 * Keeps the list of paired phones and the two ways to add one, the timed pairing window and the QR
 * ticket. Changes are made in memory first, then shown through publish(), and changeKeys() reports
 * when the login keys may differ. List changes go through update(), which saves after publishing.
 * The pairing window ends at a wall clock date, the QR window at a continuous time that timers
 * only approximate, so qrTimeUp checks the deadline again. Once storeProblem_ is set, no QR window
 * opens and no new pairing is made.
 */
#include "core/pairing_desk.h"

#include <algorithm>
#include <utility>

#include "platform/text/texts.h"
#include "protocol/pair_grant.h"

namespace orva {

namespace {

// A device that logs in again under the same name within this long is not written back.
constexpr auto kLastSeenWriteInterval = std::chrono::hours(24);

Duration nonNegative(Duration duration) { return std::max(duration, Duration::zero()); }

}  // namespace

std::shared_ptr<PairingDesk> PairingDesk::make(SerialQueueRef queue, std::shared_ptr<Clock> clock,
                                               Hooks hooks) {
  // The desk has to live in a shared_ptr: timers and save callbacks reach it through
  // weak_from_this(), which would be empty otherwise, and they would do nothing.
  return std::shared_ptr<PairingDesk>(
      new PairingDesk(std::move(queue), std::move(clock), std::move(hooks)));
}

PairingDesk::PairingDesk(SerialQueueRef queue, std::shared_ptr<Clock> clock, Hooks hooks)
    : queue_(std::move(queue)), clock_(std::move(clock)), hooks_(std::move(hooks)) {}

PairingDesk::~PairingDesk() {
  // Timers hold the desk weakly; calling them off only spares the queue the empty runs.
  cancelPairingTimer();
  cancelQRTimers();
}

void PairingDesk::load(Bytes passwordKey, const PairedDeviceStore::LoadResult& devices) {
  passwordKey_ = std::move(passwordKey);
  if (const auto* failed = std::get_if<PairedDeviceStore::Failed>(&devices)) {
    // devices_ is left alone here, so an empty list may also mean an unreadable one. Code that
    // acts on an empty list has to look at storeProblem_ as well.
    storeProblem_ = Texts::shared().format(
        "키체인에서 등록된 기기를 읽지 못했습니다 (%lld). 지금은 비밀번호로만 연결됩니다.",
        {std::int64_t{failed->status}});
  } else {
    devices_ = std::get<PairedDeviceStore::Loaded>(devices).devices;
    // These dates are what the store holds now, and noteLogin measures its write interval from
    // them.
    seenSaved_ = seen(devices_);
  }
  publish();
}

// --- what stands ---

bool PairingDesk::pairingOpen() const {
  // An unreadable store or an empty list keeps this true with no deadline, so pairingOpenUntil_
  // matters only once phones are listed. newPairing still refuses while the store is unreadable.
  if (storeProblem_) return true;
  if (devices_.empty()) return true;
  return pairingOpenUntil_ && *pairingOpenUntil_ > now();
}

const PairedDevice* PairingDesk::device(const std::string& id) const {
  const auto found = std::find_if(devices_.begin(), devices_.end(),
                                  [&](const PairedDevice& device) { return device.id == id; });
  // Points into devices_, so it holds only until the list next changes.
  return found == devices_.end() ? nullptr : &*found;
}

const QRWindow::Open* PairingDesk::liveQR() const {
  const auto& open = qr_.current();
  // The deadline is checked here as well because the closing timer runs a margin late: until it
  // does, qr_ may still hold a window whose time is over.
  return open && continuousNow() < open->until ? &*open : nullptr;
}

std::vector<QBASecurity::PSK> PairingDesk::ticketKey() const {
  const auto* open = liveQR();
  if (!open || open->lent) return {};
  // The prefixes keep tickets and devices apart in one key list, even if a ticket and a device had
  // the same id.
  return {{"qba-p:" + open->id, open->key}};
}

std::vector<QBASecurity::PSK> PairingDesk::deviceKeys() const {
  std::vector<QBASecurity::PSK> keys;
  keys.reserve(devices_.size());
  for (const auto& device : devices_) keys.push_back({"qba-d:" + device.id, device.key});
  return keys;
}

void PairingDesk::publish() {
  PairingState state;
  state.devices = devices_;
  // A deadline that has passed but is not yet cleared is left out of the state.
  if (pairingOpen()) state.openUntil = pairingOpenUntil_;
  state.storeProblem = storeProblem_;
  state.alwaysOpen = !storeProblem_ && devices_.empty();
  state.qr = qrState();
  // Once a phone is listed, an earlier timeout is settled. Without this, removing the last phone
  // later would report that old QR window as expired.
  if (!devices_.empty()) qrTimedOut_ = false;
  state.qrExpired = qrTimedOut_ && !state.qr && devices_.empty();
  if (hooks_.changed) hooks_.changed(std::move(state));
}

std::optional<QRState> PairingDesk::qrState() const {
  const auto& open = qr_.current();
  if (!open) return std::nullopt;
  // Turns the continuous deadline into a wall clock date afresh at each publish: with 90 seconds
  // left at 12:00:00, `until` becomes 12:01:30.
  const Duration left = nonNegative(open->until - continuousNow());
  return QRState{
      .ticket = open->key,
      .until = now() + std::chrono::duration_cast<Date::duration>(left),
      .generation = open->generation,
      .inUse = open->lent,
  };
}

void PairingDesk::changeKeys() const {
  if (hooks_.keysChanged) hooks_.keysChanged();
}

// --- the pairing window ---

void PairingDesk::openPairing() {
  pairingOpenUntil_ = now() + std::chrono::duration_cast<Date::duration>(kPairingWindow);
  schedulePairingClose();
  // Opened without its own publish, so the calls below announce both windows at once.
  openQRWindow(false);
  publish();
  changeKeys();
}

void PairingDesk::closePairing() {
  endPairingWindow();
  closeQR("cancelled");
}

void PairingDesk::endPairingWindow() {
  cancelPairingTimer();
  // The early return keeps the hooks quiet when no window was open.
  if (!pairingOpenUntil_) return;
  pairingOpenUntil_.reset();
  publish();
  changeKeys();
}

void PairingDesk::schedulePairingClose() {
  cancelPairingTimer();
  if (!pairingOpenUntil_) return;
  const Duration left = nonNegative(*pairingOpenUntil_ - now());
  pairingTimer_ = queue_->asyncAfter(left + kCloseMargin, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->endPairingWindow();
  });
}

void PairingDesk::cancelPairingTimer() {
  if (pairingTimer_) pairingTimer_->cancel();
  pairingTimer_.reset();
}

std::optional<Date> PairingDesk::endWindowForPairing() {
  cancelPairingTimer();
  // Hands the deadline to the caller, who can give it back to resumeWindow. A window due to end at
  // 12:05 and resumed at 12:03 still ends at 12:05; at 12:06 it stays closed.
  const std::optional<Date> end = std::exchange(pairingOpenUntil_, std::nullopt);
  publish();
  return end;
}

void PairingDesk::resumeWindow(std::optional<Date> until) {
  if (!until || *until <= now()) return;
  pairingOpenUntil_ = until;
  schedulePairingClose();
  publish();
}

// --- the QR window ---

void PairingDesk::openFirstRunQR() {
  // A live ticket is kept, because opening again would replace the code already on show.
  if (!devices_.empty() || storeProblem_ || liveQR()) return;
  openQRWindow(true);
}

void PairingDesk::renewQR() {
  if (storeProblem_) return;
  // With phones listed, pairing is closed unless its window runs, so a new code needs that window
  // too. With none listed pairing is open anyway and the QR window is enough.
  if (!devices_.empty()) {
    openPairing();
  } else {
    openQRWindow(true);
  }
}

void PairingDesk::openQRWindow(bool publishNow) {
  if (storeProblem_) return;
  const auto opened = qr_.open(QBASecurity::randomKey(), continuousNow());
  if (opened.replaced) log_.notice("QR window closed (replaced)");
  qrTimedOut_ = false;
  // Also cancels the timers of the window just replaced.
  scheduleQRClose(opened.generation, QRWindow::kLifetime);
  log_.notice("QR window opened (5 min)");
  if (publishNow) {
    publish();
    changeKeys();
  }
}

void PairingDesk::closeQR(const char* reason) {
  cancelQRTimers();
  // Unlike qrTimeUp, this leaves qrTimedOut_ alone, so a cancelled window is not reported as
  // expired.
  if (!qr_.current()) return;
  qr_.close();
  log_.notice("QR window closed ({})", reason);
  publish();
  changeKeys();
}

// Two timers aim at one deadline: the uptime one is exact while the machine is awake, the wall
// clock one also counts sleep, so a machine that slept through the deadline closes the window
// when it wakes. Whichever fires first decides.
void PairingDesk::scheduleQRClose(std::uint64_t generation, Duration after) {
  cancelQRTimers();
  const Duration delay = nonNegative(after) + kCloseMargin;
  for (const ClockKind kind : {ClockKind::uptime, ClockKind::wall}) {
    qrTimers_.push_back(queue_->asyncAfter(
        delay,
        [weak = weak_from_this(), generation] {
          if (auto self = weak.lock()) self->qrTimeUp(generation);
        },
        kind));
  }
}

void PairingDesk::cancelQRTimers() {
  for (const auto& timer : qrTimers_) timer->cancel();
  qrTimers_.clear();
}

void PairingDesk::qrTimeUp(std::uint64_t generation) {
  const auto& open = qr_.current();
  // A run queued before its window was replaced carries the old number: one for generation 3 that
  // finds generation 4 leaves the new window alone.
  if (!open || open->generation != generation) return;
  const ContinuousTime at = continuousNow();
  // If the wall clock jumps 180 seconds ahead during a 300 second window, the wall timer fires
  // after about 120. The check finds about 180 left and sets both timers again for that.
  if (at < open->until) {
    // The wall clock was moved forward: wait for what is really left.
    scheduleQRClose(generation, open->until - at);
    return;
  }
  cancelQRTimers();
  qr_.close();
  // Set before publish(), which reads it to tell an expired window from a closed one.
  qrTimedOut_ = true;
  log_.notice("QR window closed ({})", "time up");
  publish();
  changeKeys();
}

std::optional<QRWindow::Taken> PairingDesk::takeTicket(const std::string& id) {
  const auto taken = qr_.take(id, continuousNow());
  if (taken) {
    // A lent ticket is no longer offered to anyone else.
    changeKeys();
    publish();
  }
  return taken;
}

void PairingDesk::returnTicket(const QRWindow::Taken& taken) {
  // Giving back can fail, for instance when the window is no longer there. The state and keys are
  // announced either way.
  const bool back = qr_.giveBack(taken, continuousNow());
  log_.notice("the phone left before its key went out ({})",
              back ? "the QR code works again" : "the QR window is over");
  publish();
  changeKeys();
}

void PairingDesk::finishTicket(const QRWindow::Taken& taken) {
  const auto& open = qr_.current();
  // If a newer window was opened while this phone was pairing, the generations differ and the
  // newer one stays open.
  if (open && open->generation == taken.generation) {
    qr_.close();
    cancelQRTimers();
    log_.notice("QR window closed ({})", "paired");
  }
  publish();
  changeKeys();
}

// --- the list ---

void PairingDesk::noteLogin(const PairedDevice& device, const std::string& name) {
  const bool nameUnchanged = device.name == name;
  const auto saved = seenSaved_.find(device.id);
  const Date at = now();
  // Compares with the last saved date, not the one in memory, which moves at every login and would
  // let a daily user put off the write forever. Saved at 09:00, a login at 08:59 the next day
  // stays in memory; one at 09:00 is written.
  const bool persist =
      !(nameUnchanged && saved != seenSaved_.end() && at - saved->second < kLastSeenWriteInterval);
  update(
      [id = device.id, name, at](std::vector<PairedDevice>& devices) {
        // The id was copied above because `device` may itself sit in this list. A phone no longer
        // listed is not added back.
        for (auto& listed : devices) {
          if (listed.id != id) continue;
          listed.lastSeen = at;
          listed.name = name;
          return;
        }
      },
      persist, nullptr);
}

std::variant<PairingDesk::Refusal, PairingDesk::Pairing> PairingDesk::newPairing(
    const std::string& deviceName, const std::string& installID, bool byTicket) const {
  if (storeProblem_) return Refusal::storeUnreadable;
  std::vector<std::string> installIDs;
  for (const auto& device : devices_) installIDs.push_back(device.installID);
  // The answer is an index into installIDs, built in the order of devices_, so it also picks the
  // entry in devices_ below.
  const auto replaced = PairGrant::replaces(installID, installIDs, byTicket);
  // A full list still accepts a phone that takes over an existing entry, since the count does not
  // grow.
  if (devices_.size() >= kMostPairedPhones && !replaced) return Refusal::full;
  if (byTicket && !installID.empty() &&
      std::find(installIDs.begin(), installIDs.end(), installID) != installIDs.end()) {
    log_.notice("QR ticket paired as a new entry (an older pairing of this install stays)");
  }
  const Date at = now();
  // Nothing is stored yet; the caller passes this to store(). Even a replacement gets a new id and
  // key.
  return Pairing{
      .record =
          PairedDevice{
              .id = QBASecurity::randomID(),
              .name = deviceName,
              .installID = installID,
              .key = QBASecurity::randomKey(),
              .pairedAt = at,
              .lastSeen = at,
          },
      .replacing = replaced ? std::optional(devices_[*replaced].id) : std::nullopt,
  };
}

void PairingDesk::store(const Pairing& pairing, std::function<void(bool ok)> saved) {
  update(
      [pairing](std::vector<PairedDevice>& devices) {
        if (pairing.replacing) {
          for (auto& device : devices) {
            if (device.id != *pairing.replacing) continue;
            device = pairing.record;  // keeps its place; the old key stops working
            return;
          }
        }
        // Also reached when the entry to replace has left the list since newPairing ran; the phone
        // is then added at the end.
        devices.push_back(pairing.record);
      },
      true, std::move(saved));
}

void PairingDesk::forget(const std::string& id) {
  update(
      [id](std::vector<PairedDevice>& devices) {
        std::erase_if(devices, [&](const PairedDevice& device) { return device.id == id; });
      },
      true, nullptr);
}

std::set<std::string> PairingDesk::remove(const std::function<bool(const PairedDevice&)>& matches,
                                          std::function<void(bool ok)> saved) {
  std::set<std::string> removed;
  if (storeProblem_) return removed;
  // The ids are gathered before anything is erased, so the set returned matches what goes. With no
  // match there is no publish, no save and no call to `saved`.
  for (const auto& device : devices_) {
    if (matches(device)) removed.insert(device.id);
  }
  if (removed.empty()) return removed;
  update(
      [&removed](std::vector<PairedDevice>& devices) {
        std::erase_if(devices,
                      [&](const PairedDevice& device) { return removed.contains(device.id); });
      },
      true, std::move(saved));
  changeKeys();
  return removed;
}

void PairingDesk::update(std::function<void(std::vector<PairedDevice>&)> change, bool persist,
                         std::function<void(bool)> saved) {
  change(devices_);
  publish();
  if (!persist || !hooks_.save) return;
  hooks_.save(devices_,
              [weak = weak_from_this(), copy = devices_, saved = std::move(saved)](bool ok) {
                auto self = weak.lock();
                if (!self) return;
                if (ok) self->seenSaved_ = seen(copy);
                if (saved) saved(ok);
              });
}

std::map<std::string, Date> PairingDesk::seen(const std::vector<PairedDevice>& devices) {
  std::map<std::string, Date> seen;
  // Never seen counts as seen long ago (the epoch, so that date arithmetic cannot overflow).
  for (const auto& device : devices) seen[device.id] = device.lastSeen.value_or(Date{});
  return seen;
}

}  // namespace orva
