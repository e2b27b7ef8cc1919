#include "remote/path_finder.h"

namespace orva {

PathFinder::PathFinder(std::shared_ptr<RemoteAccessServer> server) : server_(std::move(server)) {}

// No rendezvous room can open yet, so a ticket changes nothing and no QR room becomes ready.
void PathFinder::setTicket(std::optional<Ticket> /*ticket*/) {}

void PathFinder::update(bool /*featureOn*/, bool /*allowed*/) {
  // Without rooms there is nothing to punch through: the door stays shut.
  if (punchOpen_ == false) return;
  punchOpen_ = false;
  server_->setPunchOpen(false);
}

}  // namespace orva
