// The pairing window and the QR window of the host server. Everything here runs on the server
// queue.
#include "core/host_server.h"

namespace orva {

namespace {

Duration nonNegative(Duration duration) { return std::max(duration, Duration::zero()); }

}  // namespace

// --- pairing window ---

// The date is read at every call, so pairing closes at the window's end even when the timer runs
// late after a sleep.
bool HostServer::pairingOpen() const {
  if (storeProblem_) return true;
  if (devices_.empty()) return true;
  return pairingOpenUntil_ && *pairingOpenUntil_ > now();
}

void HostServer::publishPairing() {
  PairingState state;
  state.devices = devices_;
  if (pairingOpen()) state.openUntil = pairingOpenUntil_;
  state.storeProblem = storeProblem_;
  state.alwaysOpen = !storeProblem_ && devices_.empty();
  state.qr = qrState();
  if (!devices_.empty()) qrTimedOut_ = false;
  state.qrExpired = qrTimedOut_ && !state.qr && devices_.empty();
  toMain([state = std::move(state)](HostServer& self) {
    if (self.onPairingChanged) self.onPairingChanged(state);
  });
}

std::optional<HostServer::QRState> HostServer::qrState() const {
  const auto& open = qr_.current();
  if (!open) return std::nullopt;
  const Duration left = nonNegative(open->until - continuousNow());
  return QRState{
      .ticket = open->key,
      .until = now() + std::chrono::duration_cast<Date::duration>(left),
      .generation = open->generation,
      .inUse = open->lent,
  };
}

void HostServer::openRegistering() {
  pairingOpenUntil_ = now() + std::chrono::duration_cast<Date::duration>(kPairingWindow);
  schedulePairingClose();
  openQRWindow(false);
  publishPairing();
  reloadListeners();
}

void HostServer::endPairingWindow() {
  if (pairingTimer_) pairingTimer_->cancel();
  pairingTimer_.reset();
  if (!pairingOpenUntil_) return;
  pairingOpenUntil_.reset();
  publishPairing();
  reloadListeners();
}

void HostServer::schedulePairingClose() {
  if (pairingTimer_) pairingTimer_->cancel();
  pairingTimer_.reset();
  if (!pairingOpenUntil_) return;
  const Duration left = nonNegative(*pairingOpenUntil_ - now());
  pairingTimer_ = queue_->asyncAfter(left + kCloseMargin, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->endPairingWindow();
  });
}

// --- QR window ---

void HostServer::openQRWindow(bool publish) {
  if (storeProblem_) return;
  const auto opened = qr_.open(QBASecurity::randomKey(), continuousNow());
  if (opened.replaced) log_.notice("QR window closed (replaced)");
  qrTimedOut_ = false;
  scheduleQRClose(opened.generation, QRWindow::kLifetime);
  log_.notice("QR window opened (5 min)");
  if (publish) {
    publishPairing();
    reloadListeners();
  }
}

void HostServer::closeQRWindow(const char* reason) {
  cancelQRTimers();
  if (!qr_.current()) return;
  qr_.close();
  log_.notice("QR window closed ({})", reason);
  publishPairing();
  reloadListeners();
}

std::vector<QBASecurity::PSK> HostServer::ticketKey() const {
  const auto& open = qr_.current();
  if (!open || open->lent || continuousNow() >= open->until) return {};
  return {{"qba-p:" + open->id, open->key}};
}

// Two timers aim at one deadline: the uptime one is exact while the machine is awake, the wall
// clock one also counts sleep, so a machine that slept through the deadline closes the window
// when it wakes. Whichever fires first decides.
void HostServer::scheduleQRClose(std::uint64_t generation, Duration after) {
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

void HostServer::cancelQRTimers() {
  for (const auto& timer : qrTimers_) timer->cancel();
  qrTimers_.clear();
}

void HostServer::qrTimeUp(std::uint64_t generation) {
  const auto& open = qr_.current();
  if (!open || open->generation != generation) return;
  const ContinuousTime now = continuousNow();
  if (now < open->until) {
    // The wall clock was moved forward: wait for what is really left.
    scheduleQRClose(generation, open->until - now);
    return;
  }
  cancelQRTimers();
  qr_.close();
  qrTimedOut_ = true;
  log_.notice("QR window closed ({})", "time up");
  publishPairing();
  reloadListeners();
}

void HostServer::returnTicket(const QRWindow::Taken& taken) {
  const bool back = qr_.giveBack(taken, continuousNow());
  log_.notice("the phone left before its key went out ({})",
              back ? "the QR code works again" : "the QR window is over");
  publishPairing();
  reloadListeners();
}

void HostServer::finishTicket(const QRWindow::Taken& taken) {
  const auto& open = qr_.current();
  if (!open || open->generation != taken.generation) return;
  qr_.close();
  cancelQRTimers();
  log_.notice("QR window closed ({})", "paired");
}

}  // namespace orva
