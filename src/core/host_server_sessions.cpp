// How the host server admits connections, makes one of them the logged-in session and settles
// its books when a connection ends. Everything here runs on the server queue.
#include "core/connection_end.h"
#include "core/host_server.h"
#include "platform/settings/settings.h"
#include "values/download_page.h"

namespace orva {

namespace {

// Sessions get this long to log in after admission; typing a password on the local network takes
// longer than a phone that already holds its key.
constexpr Duration kLocalHandshakeDeadline = std::chrono::seconds(10);
constexpr Duration kOutsideHandshakeDeadline = std::chrono::seconds(6);

constexpr const char* kReplacedNotice = "다른 기기가 이 Mac에 연결되어 이 연결을 종료합니다.";
// A session gets this as its refusal when its weak reference to the server no longer locks, so the
// phone still hears a reason.
constexpr const char* kServerGoneNotice = "Mac 앱이 종료되는 중입니다.";

// Only names the verdict for the log; a reject leaves the switch and falls to the last return.
const char* verdictName(LoginVerdict::Kind kind) {
  switch (kind) {
    case LoginVerdict::Kind::device: return "device key";
    case LoginVerdict::Kind::ticket: return "QR ticket";
    case LoginVerdict::Kind::password: return "password";
    case LoginVerdict::Kind::reject: break;
  }
  return "rejected";
}

// The suffix goes straight after "outside login" in the log, so a punched device login reads
// "outside login (punched): device key", while one through the internet listener reads "outside
// login: device key".
const char* entrySuffix(HostServer::Entry::Kind kind) {
  switch (kind) {
    case HostServer::Entry::Kind::punched: return " (punched)";
    case HostServer::Entry::Kind::qrDoor: return " (QR door)";
    case HostServer::Entry::Kind::wan:
    case HostServer::Entry::Kind::lan: break;
  }
  return "";
}

}  // namespace

// A session's way to the server: it knows how the session came in, and holds the server weakly
// so a session that outlives the server hears it is going away.
class HostServer::SessionLink final : public HostSession::Delegate {
 public:
  SessionLink(std::weak_ptr<HostServer> server, Admission admission, Entry entry)
      : server_(std::move(server)), admission_(std::move(admission)), entry_(std::move(entry)) {}

  // The caller needs the verdict as a return value, so this waits for the server queue instead of
  // posting to it. Capturing by reference is fine here because sync returns only after the lambda
  // has run.
  LoginVerdict verify(const HelloMessage& hello, const std::optional<Bytes>& exporter) override {
    auto server = server_.lock();
    if (!server) return LoginVerdict::reject(kServerGoneNotice);
    return server->queue_->sync(
        [&] { return server->judge_->verify(hello, exporter, admission_.limitKey, entry_); });
  }

  bool proves(const HelloMessage& hello, const std::optional<Bytes>& exporter) override {
    auto server = server_.lock();
    if (!server) return false;
    return server->queue_->sync([&] { return server->judge_->proves(hello, exporter, entry_); });
  }

  // Both gates are told whatever the entry kind, just as finishInGates does at the end of the
  // handshake.
  void secured(const HostSessionRef& session) override {
    onServer([id = session->id()](HostServer& server) {
      server.gate_.secured(id);
      server.lanGate_.secured(id);
    });
  }

  // The verdict came from an earlier queue job, and others, such as a removal or a switch-off, may
  // run before this one. That is why promote checks again what the verdict rested on. The captured
  // session reference keeps the session alive until then.
  void authenticated(const HostSessionRef& session, const LoginVerdict& verdict,
                     const HelloMessage& hello) override {
    onServer([session, verdict, hello, admission = admission_, entry = entry_](HostServer& server) {
      server.promote(session, verdict, hello, admission.address, admission.limitKey, entry);
    });
  }

  void closed(const HostSessionRef& session, const std::optional<net::NetError>& error) override {
    onServer([session, error, limitKey = admission_.limitKey](HostServer& server) {
      server.sessionClosed(session, error, limitKey);
    });
  }

  // Only the current phone's stream is on show: a replaced or ended session's late tick is not.
  void statsArrived(const StatsMessage& stats, const std::string& resolution) override {
    onServer([id = admission_.id, stats, resolution](HostServer& server) {
      if (!server.current_ || server.current_->id() != id) return;
      server.toObserver(
          [stats, resolution](Observer& observer) { observer.statsArrived(stats, resolution); });
    });
  }

  void placeMessage(const HostSessionRef& session, const ClientMessage& message) override {
    onServer([session, message](HostServer& server) { server.placeAnswer(session, message); });
  }

  void soundChanged(const HostSessionRef& session, PhoneSound sound) override {
    onServer([session, sound](HostServer& server) {
      // Only the current phone's sound is the host's sound.
      if (server.current_ != session) return;
      server.toObserver([sound](Observer& observer) { observer.soundChanged(sound); });
    });
  }

  void otherVersion(std::uint16_t version) override {
    if (auto server = server_.lock()) {
      server->toObserver([version](Observer& observer) { observer.phoneVersionSeen(version); });
    }
  }

 private:
  // Events from a session only report something, so once the server is gone they are dropped;
  // verify and proves must return an answer and handle that case themselves.
  void onServer(std::function<void(HostServer&)> work) const {
    if (auto server = server_.lock()) server->onQueue(std::move(work));
  }

  const std::weak_ptr<HostServer> server_;
  const Admission admission_;
  const Entry entry_;
};

// The device ID travels in the entry. The hello must later name the same ID, or the login is
// refused even if its proof fits another paired phone.
void HostServer::acceptPunched(net::ConnectionRef connection, std::string deviceID,
                               SerialQueueRef queue, std::function<void(PunchedEnd)> onEnd) {
  // The lambda is mutable so that its captures can be moved on into accept; in a const closure
  // std::move would merely copy them.
  onQueue([connection = std::move(connection), deviceID = std::move(deviceID),
           queue = std::move(queue), onEnd = std::move(onEnd)](HostServer& self) mutable {
    self.accept(std::move(connection), Entry::punched(std::move(deviceID)), std::move(queue),
                std::move(onEnd));
  });
}

// Takes the same route as a punched connection, but the entry carries a ticket ID, and the login
// is judged against the open QR ticket instead of the paired-phone list.
void HostServer::acceptQRDoor(net::ConnectionRef connection, std::string ticketID,
                              SerialQueueRef queue, std::function<void(PunchedEnd)> onEnd) {
  onQueue([connection = std::move(connection), ticketID = std::move(ticketID),
           queue = std::move(queue), onEnd = std::move(onEnd)](HostServer& self) mutable {
    self.accept(std::move(connection), Entry::qrDoor(std::move(ticketID)), std::move(queue),
                std::move(onEnd));
  });
}

// --- admission ---

void HostServer::accept(net::ConnectionRef connection, Entry entry, SerialQueueRef sessionQueue,
                        std::function<void(PunchedEnd)> onEnd) {
  // Admission has to look at the connection before makeSession moves it away.
  const auto admission = admit(*connection, entry);
  if (!admission) {
    // Refusals are silent on the wire and in the log; a door learns of them.
    connection->cancel();
    // A refused connection never gets a registry record, so sessionClosed will not report its end;
    // this call is the door's one chance to hear of it.
    if (onEnd)
      onEnd(PunchedEnd{.seconds = 0, .why = "refused", .maxQueuedKB = 0, .loggedIn = false});
    return;
  }
  auto session = makeSession(*admission, std::move(connection), std::move(sessionQueue));
  // The record must exist before the session starts: promote gives up on an ID whose handshake it
  // cannot end, and sessionClosed finds the start time and the door's callback here. A local entry
  // has no outsideSince, which later tells settleOutsideSession to skip it.
  sessions_.add(admission->id,
                SessionRegistry::Record{
                    .entry = entry,
                    .handshaking = session,
                    .limitKey = admission->limitKey,
                    .outsideSince = entry.isOutside() ? std::optional(now()) : std::nullopt,
                    .onPunchedEnd = std::move(onEnd),
                    .login = std::nullopt,
                });
  // Set before start, so that the running session has someone to ask for a verdict and to report
  // to.
  session->setDelegate(std::make_shared<SessionLink>(weak_from_this(), *admission, entry));
  session->start();
  armHandshakeDeadline(session, entry);
}

HostSessionRef HostServer::makeSession(const Admission& admission, net::ConnectionRef connection,
                                       SerialQueueRef sessionQueue) {
  // The shared environment is copied and then completed for this session. The download page is
  // read from the settings each time, so a changed page applies to sessions admitted afterwards.
  HostSession::Environment environment = services_.session;
  environment.clock = clock_;
  environment.macUpdatesItself = services_.macUpdatesItself;
  environment.downloadPage =
      services_.settings->string(DownloadPage::kSettingKey).value_or(DownloadPage::kDefault);
  // A door hands over a connection it has already read from.
  const bool started = sessionQueue != nullptr;
  // The started flag had to be worked out beforehand, because this call moves sessionQueue away
  // and a test after that could not be relied on.
  return HostSession::make(admission.id, std::move(connection), hostID_, hostName_,
                           std::move(sessionQueue), started, std::move(environment));
}

// The timer runs once, counted from admission, and is not cancelled by a login: a local phone that
// logs in after 9 seconds is simply found authenticated at 10 and left alone. The weak reference
// keeps the timer from prolonging an ended session.
void HostServer::armHandshakeDeadline(const HostSessionRef& session, const Entry& entry) {
  const Duration deadline =
      entry.kind == Entry::Kind::lan ? kLocalHandshakeDeadline : kOutsideHandshakeDeadline;
  queue_->asyncAfter(deadline, [weak = std::weak_ptr<HostSession>(session)] {
    auto late = weak.lock();
    if (late && !late->isAuthenticated()) late->close();
  });
}

// --- promotion ---

void HostServer::promote(const HostSessionRef& session, const LoginVerdict& verdict,
                         const HelloMessage& hello, const std::string& key,
                         const std::string& limitKey, const Entry& entry) {
  // All checks come before the current session is touched, so a login that has gone stale cannot
  // push out the phone that is connected. Leaving early with a ticket verdict must return the
  // ticket, since verify has already lent it.
  const Uuid id = session->id();
  if (!sessions_.endHandshake(id)) {
    // Evicted or closed while its hello was judged.
    if (verdict.kind() == LoginVerdict::Kind::ticket)
      pairing_->desk().returnTicket(verdict.taken());
    return;
  }
  finishInGates(id);

  // The way in may have been closed between the verdict and this job.
  if (!relay_.stillOpen(entry.kind)) {
    if (verdict.kind() == LoginVerdict::Kind::ticket)
      pairing_->desk().returnTicket(verdict.taken());
    session->close();
    return;
  }
  // The phone may have been removed from the list after its key was accepted.
  if (verdict.kind() == LoginVerdict::Kind::device &&
      !pairing_->desk().isListed(verdict.deviceID())) {
    session->close(kRemovedNotice);
    return;
  }
  // The newest login wins, even when it is the same phone coming back while its old session
  // lingers.
  if (current_) current_->close(kReplacedNotice);
  current_ = session;
  // The key here is the admission's address, not a cryptographic key; for a local device login it
  // is also handed to remote access below.
  currentKey_ = key;
  judge_->loggedIn(limitKey);
  if (entry.isOutside()) {
    log_.notice("outside login{}: {}", entrySuffix(entry.kind), verdictName(verdict.kind()));
  }

  // Ticket and password logins have no device ID yet, so they go on to pairing, which issues one.
  // The grant carries the taken ticket along so that pairing can finish it or give it back.
  switch (verdict.kind()) {
    case LoginVerdict::Kind::ticket:
      sessions_.noteLogin(id, {.deviceID = std::nullopt, .byTicket = true});
      pairing_->issue(session, hello, Grant{Grant::Kind::ticket, verdict.taken(), entry});
      break;
    case LoginVerdict::Kind::password:
      sessions_.noteLogin(id, {.deviceID = std::nullopt, .byTicket = false});
      pairing_->issue(session, hello, Grant{Grant::Kind::password, {}, entry});
      break;
    case LoginVerdict::Kind::device:
      sessions_.noteLogin(id, {.deviceID = verdict.deviceID(), .byTicket = false});
      break;
    case LoginVerdict::Kind::reject: break;
  }
  sendPlaces(session);
  sendOutsideStatus(session);

  const bool outside = entry.isOutside();
  const bool localDevice = verdict.kind() == LoginVerdict::Kind::device && !outside;
  // The client is built while still on the server queue, because it reads the session registry;
  // only the finished value crosses to the main queue.
  toMain([client = connectedClient(*session, hello.deviceName, outside), localDevice,
          key](HostServer& self) {
    if (auto observer = self.observer_.lock()) observer->clientChanged(client);
    // Two separate conditions: remote access may never have been set, or it was set and has since
    // gone away.
    if (localDevice && self.remoteAccess_) {
      if (auto remote = self.remoteAccess_->lock()) remote->phoneOnLocalNetwork(key);
    }
  });
}

// The device ID is looked up at the moment of the call, so promote calls this only after noting
// the login.
HostServer::ConnectedClient HostServer::connectedClient(const HostSession& session,
                                                        std::string name, bool outside) const {
  return ConnectedClient{.session = session.id(),
                         .name = std::move(name),
                         .deviceID = sessions_.deviceOf(session.id()),
                         .outside = outside};
}

// --- the end of a connection ---

void HostServer::sessionClosed(const HostSessionRef& session,
                               const std::optional<net::NetError>& error,
                               const std::string& limitKey) {
  const Uuid id = session->id();
  if (auto record = sessions_.take(id)) settleOutsideSession(*session, *record, error);
  finishInGates(id);
  // A phone that offered a wrong key failed its login as surely as one with a wrong proof.
  if (!session->isAuthenticated() && ConnectionEnd::provesWrongKey(error)) {
    judge_->noteFailure(limitKey);
  }
  // A replaced session no longer matches current_, so its late end leaves the new phone in place
  // and the observer undisturbed.
  if (current_ == session) {
    current_.reset();
    currentKey_.reset();
    toObserver([](Observer& observer) { observer.clientChanged(std::nullopt); });
  }
}

void HostServer::settleOutsideSession(const HostSession& session, SessionRegistry::Record& record,
                                      const std::optional<net::NetError>& error) {
  if (!record.outsideSince) return;
  // Counted from admission, so the handshake is included, and cut to whole seconds: 59.9 becomes
  // 59.
  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now() - *record.outsideSince).count();
  const std::string why = ConnectionEnd::code(error);
  // Whole kilobytes, rounded down: a peak of 1,000 bytes is reported as 0.
  const std::int64_t maxQueuedKB = session.queuedPeak() / 1024;
  const bool loggedIn = session.isAuthenticated();
  if (loggedIn) {
    log_.notice("outside session ended after {}s: {} (most queued {} KB)", seconds, why,
                maxQueuedKB);
  } else {
    log_.info("outside connection without login ended after {}s: {}", seconds, why);
  }
  if (record.onPunchedEnd) record.onPunchedEnd(PunchedEnd{seconds, why, maxQueuedKB, loggedIn});
}

// A promoted session passes through here twice, once when its handshake ends and again when it
// closes, so finish has to accept an ID it has already finished.
void HostServer::finishInGates(const Uuid& id) {
  gate_.finish(id);
  lanGate_.finish(id);
}

}  // namespace orva
