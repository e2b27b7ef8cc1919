#include "remote/path_finder_door.h"

namespace orva {
namespace {

// A PunchDoor behind the finder's door interface. The door calls its handlers on the main queue
// through one hop each; they reach this wrapper weakly, so a wrapper the finder let go hears
// nothing more.
class PathFinderPunchDoor final : public PathFinderDoor,
                                  public std::enable_shared_from_this<PathFinderPunchDoor> {
 public:
  explicit PathFinderPunchDoor(std::shared_ptr<PunchDoor> door) : door_(std::move(door)) {}

  void listen() {
    const std::weak_ptr<PathFinderPunchDoor> weak = weak_from_this();
    door_->onAnswer = [weak](std::optional<RemoteEndpoint> endpoint, MappingKind mapping) {
      if (auto self = weak.lock(); self && self->onAnswer)
        self->onAnswer(std::move(endpoint), mapping);
    };
    door_->onResult = [weak](PunchCheck check) {
      if (auto self = weak.lock(); self && self->onResult) self->onResult(check);
    };
    door_->onClosed = [weak] {
      if (auto self = weak.lock(); self && self->onClosed) self->onClosed();
    };
  }

  void open() override { door_->open(); }
  void close() override { door_->close(); }
  void closeIfIdle() override { door_->closeIfIdle(); }

 private:
  const std::shared_ptr<PunchDoor> door_;
};

}  // namespace

PathFinderDoor::Maker PathFinderDoor::punchDoors(std::shared_ptr<PunchServer> server,
                                                 PunchDoor::Services services) {
  return [server = std::move(server), services = std::move(services)](Order order) {
    auto door = std::make_shared<PathFinderPunchDoor>(
        PunchDoor::make(std::move(order.opener), std::move(order.identity), std::move(order.phone),
                        order.phoneMapping, server, order.receivedAt, services));
    door->listen();
    return std::shared_ptr<PathFinderDoor>(std::move(door));
  };
}

}  // namespace orva
