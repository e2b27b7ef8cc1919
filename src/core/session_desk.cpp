/*
 * Takes a connection through admission, handshake, login and end, keeping one current session at a
 * time. accept registers an admitted connection and gives its session a SessionLink, whose
 * callbacks come back to the desk. Questions about a hello wait for the server queue's answer,
 * while most reports are posted to that queue and find the desk and its delegate again when they
 * run. Because of that delay a session may have been evicted, closed or replaced before its report
 * is handled, so promote and closed check the registry and current_ afresh.
 */
#include "core/session_desk.h"

#include <utility>

#include "core/connection_end.h"

namespace orva {

namespace {

// Sessions get this long to log in after admission; typing a password on the local network takes
// longer than a phone that already holds its key.
constexpr Duration kLocalHandshakeDeadline = std::chrono::seconds(10);
constexpr Duration kOutsideHandshakeDeadline = std::chrono::seconds(6);

// Tells the replaced phone that another device has connected to this Mac and that its own
// connection is ending.
constexpr const char* kReplacedNotice = "다른 기기가 이 Mac에 연결되어 이 연결을 종료합니다.";
constexpr const char* kServerGoneNotice = "Mac 앱이 종료되는 중입니다.";

const char* verdictName(LoginVerdict::Kind kind) {
  switch (kind) {
    case LoginVerdict::Kind::device: return "device key";
    case LoginVerdict::Kind::ticket: return "QR ticket";
    case LoginVerdict::Kind::password: return "password";
    case LoginVerdict::Kind::reject: break;
  }
  return "rejected";
}

// Fits between the words of the login log line: a punched entry gives "outside login (punched):
// device key", while a wan entry adds nothing.
const char* entrySuffix(SessionEntry::Kind kind) {
  switch (kind) {
    case SessionEntry::Kind::punched: return " (punched)";
    case SessionEntry::Kind::qrDoor: return " (QR door)";
    case SessionEntry::Kind::wan:
    case SessionEntry::Kind::lan: break;
  }
  return "";
}

}  // namespace

// A session's way to the desk: it knows how the session came in, and holds the desk weakly so a
// session that outlives the server hears it is going away.
class SessionDesk::SessionLink final : public HostSession::Delegate {
 public:
  SessionLink(std::weak_ptr<SessionDesk> desk, Admission admission, SessionEntry entry)
      : desk_(std::move(desk)), admission_(std::move(admission)), entry_(std::move(entry)) {}

  // The session needs the verdict before it can go on, so this blocks on the server queue instead
  // of posting. With the desk or its owner gone, the login is rejected with the notice that the
  // app is quitting.
  LoginVerdict verify(const HelloMessage& hello, const std::optional<Bytes>& exporter) override {
    // The owner is held while the judge is asked, since it owns the judge.
    const auto desk = desk_.lock();
    const auto owner = desk ? desk->delegate_.lock() : nullptr;
    if (!owner) return LoginVerdict::reject(kServerGoneNotice);
    return desk->parts_.queue->sync([&] {
      return desk->parts_.admission.judge().verify(hello, exporter, admission_.limitKey, entry_);
    });
  }

  // Takes the same blocking way as verify, but the judge gets no limit key here, and a server that
  // is gone counts as no proof.
  bool proves(const HelloMessage& hello, const std::optional<Bytes>& exporter) override {
    const auto desk = desk_.lock();
    const auto owner = desk ? desk->delegate_.lock() : nullptr;
    if (!owner) return false;
    return desk->parts_.queue->sync(
        [&] { return desk->parts_.admission.judge().proves(hello, exporter, entry_); });
  }

  void secured(const HostSessionRef& session) override {
    onDesk([id = session->id()](SessionDesk& desk, SessionDesk::Delegate&) {
      desk.parts_.admission.secured(id);
    });
  }

  void authenticated(const HostSessionRef& session, const LoginVerdict& verdict,
                     const HelloMessage& hello) override {
    // Everything is captured by value, since the references may not outlive this call. The session
    // can still be closed or evicted before promote runs, which promote finds out from the
    // registry.
    onDesk([session, verdict, hello, admission = admission_, entry = entry_](
               SessionDesk& desk, SessionDesk::Delegate& delegate) {
      desk.promote(session, verdict, hello, admission, entry, delegate);
    });
  }

  void closed(const HostSessionRef& session, const std::optional<net::NetError>& error) override {
    onDesk([session, error, limitKey = admission_.limitKey](SessionDesk& desk,
                                                            SessionDesk::Delegate& delegate) {
      desk.closed(session, error, limitKey, delegate);
    });
  }

  // Only the current phone's stream is on show: a replaced or ended session's late tick is not.
  void statsArrived(const StatsMessage& stats, const std::string& resolution) override {
    // This callback brings no session, so the admission id stands for it: the session was made
    // with that same id.
    onDesk([id = admission_.id, stats, resolution](SessionDesk& desk,
                                                   SessionDesk::Delegate& delegate) {
      if (!desk.current_ || desk.current_->id() != id) return;
      delegate.statsArrived(stats, resolution);
    });
  }

  void placeMessage(const HostSessionRef& session, const ClientMessage& message) override {
    onDesk([session, message](SessionDesk&, SessionDesk::Delegate& delegate) {
      delegate.placeMessage(session, message);
    });
  }

  void soundChanged(const HostSessionRef& session, PhoneSound sound) override {
    onDesk([session, sound](SessionDesk& desk, SessionDesk::Delegate& delegate) {
      // Only the current phone's sound is the host's sound.
      if (desk.current_ != session) return;
      delegate.soundChanged(sound);
    });
  }

  void otherVersion(std::uint16_t version) override {
    const auto desk = desk_.lock();
    if (!desk) return;
    if (const auto delegate = desk->delegate_.lock()) delegate->otherVersion(version);
  }

 private:
  // Two checks in a row: the desk must exist now for the work to be posted, and the desk and its
  // delegate must both exist when it runs.
  void onDesk(std::function<void(SessionDesk&, SessionDesk::Delegate&)> work) const {
    if (const auto desk = desk_.lock()) desk->onQueue(std::move(work));
  }

  // These three never change after construction, so the session's queue can read them while the
  // desk's own state is touched only on the server queue.
  const std::weak_ptr<SessionDesk> desk_;
  const Admission admission_;
  const SessionEntry entry_;
};

std::shared_ptr<SessionDesk> SessionDesk::make(Parts parts, std::weak_ptr<Delegate> delegate) {
  return std::shared_ptr<SessionDesk>(new SessionDesk(std::move(parts), std::move(delegate)));
}

SessionDesk::SessionDesk(Parts parts, std::weak_ptr<Delegate> delegate)
    : parts_(std::move(parts)), delegate_(std::move(delegate)) {}

// The delegate owns the parts the desk works with: while it is held, they are all there.
void SessionDesk::onQueue(std::function<void(SessionDesk&, Delegate&)> work) {
  parts_.queue->async([weak = weak_from_this(), work = std::move(work)] {
    const auto self = weak.lock();
    if (!self) return;
    if (const auto delegate = self->delegate_.lock()) work(*self, *delegate);
  });
}

// Returns a list of its own, so a caller can close sessions while walking it even if the registry
// changes meanwhile. The current session is not listed twice, because promote ends its handshake
// before making it current.
std::vector<HostSessionRef> SessionDesk::liveSessions() const {
  std::vector<HostSessionRef> sessions;
  if (current_) sessions.push_back(current_);
  for (const auto& session : sessions_.handshakingSessions()) sessions.push_back(session);
  return sessions;
}

void SessionDesk::closeSessionsOf(const std::set<std::string>& devices, const char* notice) const {
  for (const auto& session : liveSessions()) {
    // A session with no device id yet, such as a password login before notePairedDevice, matches
    // nothing and stays open.
    const auto device = sessions_.deviceOf(session->id());
    if (device && devices.contains(*device)) session->close(notice);
  }
}

void SessionDesk::notePairedDevice(const HostSession& session, std::string deviceID) {
  sessions_.notePairedDevice(session.id(), std::move(deviceID));
}

// The device id is read from the registry at the time of the call, so the login or the pairing
// must be noted there first for the report to carry it.
ConnectedClient SessionDesk::connectedClient(const HostSession& session, std::string name,
                                             bool outside) const {
  return ConnectedClient{.session = session.id(),
                         .name = std::move(name),
                         .deviceID = sessions_.deviceOf(session.id()),
                         .outside = outside};
}

// --- admission ---

void SessionDesk::accept(net::ConnectionRef connection, SessionEntry entry,
                         SerialQueueRef sessionQueue, std::function<void(PunchedEnd)> onEnd) {
  // `connection` must not be null. The registry is passed along so that admission can take the
  // sessions already there into account.
  const auto admission = parts_.admission.admit(*connection, entry, sessions_);
  if (!admission) {
    // Refusals are silent on the wire and in the log; a door learns of them.
    connection->cancel();
    // Called before accept returns, so a door must be ready for its answer while still inside the
    // call.
    if (onEnd)
      onEnd(PunchedEnd{.seconds = 0, .why = "refused", .maxQueuedKB = 0, .loggedIn = false});
    return;
  }
  auto session = parts_.makeSession(admission->id, std::move(connection), std::move(sessionQueue));
  // Registered before the session starts, so even an immediate end finds its record. outsideSince
  // is set only for outside entries, and settleOutsideSession goes by it: a local connection's end
  // is neither logged nor told to onPunchedEnd.
  sessions_.add(
      admission->id,
      SessionRegistry::Record{
          .entry = entry,
          .handshaking = session,
          .limitKey = admission->limitKey,
          .outsideSince = entry.isOutside() ? std::optional(parts_.clock->now()) : std::nullopt,
          .onPunchedEnd = std::move(onEnd),
          .login = std::nullopt,
      });
  // The link must be in place before start, or the session would have no one to ask about a hello
  // or to tell of its end.
  session->setDelegate(std::make_shared<SessionLink>(weak_from_this(), *admission, entry));
  session->start();
  armHandshakeDeadline(session, entry);
}

void SessionDesk::armHandshakeDeadline(const HostSessionRef& session, const SessionEntry& entry) {
  // Only a lan entry gets 10 seconds; wan, punched and QR door entries all get 6.
  const Duration deadline =
      entry.kind == SessionEntry::Kind::lan ? kLocalHandshakeDeadline : kOutsideHandshakeDeadline;
  // The timer is not cancelled at login. It holds the session weakly, so it keeps no ended session
  // alive, and it leaves an authenticated one alone.
  parts_.queue->asyncAfter(deadline, [weak = std::weak_ptr<HostSession>(session)] {
    auto late = weak.lock();
    if (late && !late->isAuthenticated()) late->close();
  });
}

// --- promotion ---

void SessionDesk::promote(const HostSessionRef& session, const LoginVerdict& verdict,
                          const HelloMessage& hello, const Admission& admission,
                          const SessionEntry& entry, Delegate& delegate) {
  using Grant = PairingFlow::Grant;
  PairingDesk& pairingDesk = parts_.pairing.desk();
  const Uuid id = session->id();
  // Ending the handshake is what claims the login: it succeeds only while the session still counts
  // as handshaking. On every early way out below, a ticket the verdict took must go back to the
  // pairing desk or it stays used up without a login.
  if (!sessions_.endHandshake(id)) {
    // Evicted or closed while its hello was judged.
    if (verdict.kind() == LoginVerdict::Kind::ticket) pairingDesk.returnTicket(verdict.taken());
    return;
  }
  // closed calls this again with the same id when the session ends, so finishing an admission
  // twice must do no harm.
  parts_.admission.finish(id);

  // The way this session came in may have been shut between the verdict and now. Its record stays
  // in the registry until the close is reported, and closed settles it then.
  if (!parts_.relay.stillOpen(entry.kind)) {
    if (verdict.kind() == LoginVerdict::Kind::ticket) pairingDesk.returnTicket(verdict.taken());
    session->close();
    return;
  }
  // The verdict was given in an earlier turn of the queue, and the phone may have been taken off
  // the list since.
  if (verdict.kind() == LoginVerdict::Kind::device && !pairingDesk.isListed(verdict.deviceID())) {
    session->close(PairingFlow::kRemovedNotice);
    return;
  }
  // The old session's end is reported through the queue, so closed sees it only after current_ has
  // moved on. It then matches no current session, and the delegate hears no loggedOut for a mere
  // replacement.
  if (current_) current_->close(kReplacedNotice);
  current_ = session;
  currentAddress_ = admission.address;
  parts_.admission.judge().loggedIn(admission.limitKey);
  if (entry.isOutside()) {
    log_.notice("outside login{}: {}", entrySuffix(entry.kind), verdictName(verdict.kind()));
  }

  // Ticket and password logins are noted without a device id and go on to pairing, which can
  // supply one later. A device login has its id at once. All are noted before connectedClient
  // reads the registry below.
  switch (verdict.kind()) {
    case LoginVerdict::Kind::ticket:
      sessions_.noteLogin(id, {.deviceID = std::nullopt, .byTicket = true});
      parts_.pairing.issue(session, hello, Grant{Grant::Kind::ticket, verdict.taken(), entry});
      break;
    case LoginVerdict::Kind::password:
      sessions_.noteLogin(id, {.deviceID = std::nullopt, .byTicket = false});
      parts_.pairing.issue(session, hello, Grant{Grant::Kind::password, {}, entry});
      break;
    case LoginVerdict::Kind::device:
      sessions_.noteLogin(id, {.deviceID = verdict.deviceID(), .byTicket = false});
      break;
    case LoginVerdict::Kind::reject: break;
  }
  const bool outside = entry.isOutside();
  // True for a device key over lan; false for the same key over wan, and false for a password over
  // lan.
  const bool localDevice = verdict.kind() == LoginVerdict::Kind::device && !outside;
  // Comes last, so a delegate that asks the desk during the call finds the new session, its
  // address and its login in place.
  delegate.loggedIn(session, connectedClient(*session, hello.deviceName, outside), localDevice);
}

// --- the end of a connection ---

void SessionDesk::closed(const HostSessionRef& session, const std::optional<net::NetError>& error,
                         const std::string& limitKey, Delegate& delegate) {
  const Uuid id = session->id();
  // take removes the record, so an outside session is settled at most once; one already removed is
  // skipped, while the steps below still run.
  if (auto record = sessions_.take(id)) settleOutsideSession(*session, *record, error);
  parts_.admission.finish(id);
  // A phone that offered a wrong key failed its login as surely as one with a wrong proof.
  if (!session->isAuthenticated() && ConnectionEnd::provesWrongKey(error)) {
    parts_.admission.judge().noteFailure(limitKey);
  }
  // Both are cleared before the delegate is told, so current() and currentAddress() already show
  // that no one is logged in.
  if (current_ == session) {
    current_.reset();
    currentAddress_.reset();
    delegate.loggedOut();
  }
}

void SessionDesk::settleOutsideSession(const HostSession& session, SessionRegistry::Record& record,
                                       const std::optional<net::NetError>& error) {
  if (!record.outsideSince) return;
  // Counted from admission, so the handshake is included, and cut to whole seconds: 59.9 becomes
  // 59.
  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(parts_.clock->now() - *record.outsideSince)
          .count();
  const std::string why = ConnectionEnd::code(error);
  // Whole kilobytes, rounded down: a peak of 2560 bytes gives 2, and anything under 1024 gives 0.
  const std::int64_t maxQueuedKB = session.queuedPeak() / 1024;
  const bool loggedIn = session.isAuthenticated();
  if (loggedIn) {
    log_.notice("outside session ended after {}s: {} (most queued {} KB)", seconds, why,
                maxQueuedKB);
  } else {
    log_.info("outside connection without login ended after {}s: {}", seconds, why);
  }
  // Told for connections with and without a login; loggedIn lets the door tell them apart.
  if (record.onPunchedEnd) record.onPunchedEnd(PunchedEnd{seconds, why, maxQueuedKB, loggedIn});
}

}  // namespace orva
