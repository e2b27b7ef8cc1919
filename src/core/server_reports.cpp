/*
 * Carries the server's reports to the main queue as posted closures. Every one goes through
 * toMain, which captures this object only weakly, and the observer and the listener are locked
 * inside the closure, so whoever is gone by then is skipped. Arguments are moved or copied into
 * the closure because the caller has moved on when it runs. Only saveDevices posts its outcome
 * back to the server queue.
 */
#include "core/server_reports.h"

#include <utility>

namespace orva {

// The object must be owned by a shared_ptr from the start, since toMain relies on weak_from_this.
std::shared_ptr<ServerReports> ServerReports::make(Services services) {
  return std::shared_ptr<ServerReports>(new ServerReports(std::move(services)));
}

void ServerReports::toMain(std::function<void(ServerReports&)> call) {
  services_.mainQueue->async([weak = weak_from_this(), call = std::move(call)] {
    if (auto self = weak.lock()) call(*self);
  });
}

void ServerReports::toObserver(std::function<void(Observer&)> report) {
  toMain([report = std::move(report)](ServerReports& self) {
    if (auto observer = self.observer_.lock()) report(*observer);
  });
}

void ServerReports::toRemoteAccess(std::function<void(RemoteAccess&)> message) {
  toMain([message = std::move(message)](ServerReports& self) {
    if (!self.remoteAccess_) return;
    if (auto listener = self.remoteAccess_->lock()) message(*listener);
  });
}

// Looked up on the main queue, where the table is read.
void ServerReports::status(std::string text, std::optional<std::uint16_t> port) {
  toMain([text = std::move(text), port](ServerReports& self) {
    if (auto observer = self.observer_.lock()) {
      observer->statusReported(self.services_.texts.get().lookup(text), port);
    }
  });
}

// Remote access learns of a phone on the local network between the owner's two reports, so the
// owner's pairing report comes last.
void ServerReports::clientCameIn(ConnectedClient client, std::optional<std::string> localAddress,
                                 bool pairedByPassword) {
  toMain([client = std::move(client), localAddress = std::move(localAddress),
          pairedByPassword](ServerReports& self) {
    // One closure makes all the reports, which keeps them in order. The observer is locked again
    // for the second one, as it may be released in between.
    if (auto observer = self.observer_.lock()) observer->clientChanged(client);
    if (localAddress && self.remoteAccess_) {
      if (auto remote = self.remoteAccess_->lock()) remote->phoneOnLocalNetwork(*localAddress);
    }
    if (!pairedByPassword) return;
    if (auto observer = self.observer_.lock()) observer->phonePaired(client.name, false, false);
  });
}

void ServerReports::offerPunch(PunchOffer offer, Bytes deviceKey,
                               std::function<void(PunchAnswer)> reply) {
  toMain([offer = std::move(offer), key = std::move(deviceKey),
          reply = std::move(reply)](ServerReports& self) {
    if (!self.remoteAccess_) return;
    if (auto remote = self.remoteAccess_->lock()) {
      remote->phoneOfferedPunch(offer, key, reply);
    } else {
      // A listener that was set but is gone by now is answered for here, with the offer's own
      // testID so the answer can be matched to it.
      reply(PunchAnswer{offer.testID, {}, MappingKind::unknown});
    }
  });
}

void ServerReports::portSettled(PortDone done, std::optional<std::uint16_t> port) {
  toMain([done = std::move(done), port](ServerReports&) { done(port); });
}

void ServerReports::saveDevices(std::vector<PairedDevice> devices, std::function<void(bool)> done) {
  toMain([devices = std::move(devices), done = std::move(done)](ServerReports& self) mutable {
    const bool ok = self.services_.saveDevices(devices);
    // The reports object is checked again on this second hop: if it went away during the save,
    // `done` is not called.
    self.services_.serverQueue->async([weak = self.weak_from_this(), done = std::move(done), ok] {
      if (weak.lock()) done(ok);
    });
  });
}

}  // namespace orva
