#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "nat/punch_door.h"
#include "nat/punch_server.h"
#include "platform/dispatch/clock.h"
#include "platform/net/certified_key.h"
#include "values/mapping_kind.h"
#include "values/punch_values.h"
#include "values/remote_endpoint.h"

namespace orva {

// One punch door as the path finder drives it: asked on its own queue to open, to close (it was
// replaced) or to close while no session runs through it, and heard back on the main queue. The
// finder sets the handlers before `open()`.
class PathFinderDoor {
 public:
  // What one admitted offer asks of its door.
  struct Order {
    PunchDoor::Opener opener;
    net::CertifiedKeyRef identity;
    std::vector<RemoteEndpoint> phone;  // the offer's usable endpoints
    MappingKind phoneMapping = MappingKind::unknown;
    Uptime receivedAt;  // when the offer reached us
  };

  using Maker = std::function<std::shared_ptr<PathFinderDoor>(Order order)>;

  virtual ~PathFinderDoor() = default;

  // At most once; a door that shuts before it could answer answers with no endpoint.
  std::function<void(std::optional<RemoteEndpoint> endpoint, MappingKind mapping)> onAnswer;
  std::function<void(PunchCheck check)> onResult;
  std::function<void()> onClosed;

  virtual void open() = 0;
  virtual void close() = 0;
  virtual void closeIfIdle() = 0;

  // Real punch doors that hand their phones to `server`.
  static Maker punchDoors(std::shared_ptr<PunchServer> server, PunchDoor::Services services);
};

}  // namespace orva
