#include "remote/outside_mapping.h"

#include <utility>

namespace orva {

namespace {

// The search answers on the worker; the coroutine goes on on the main queue.
Async<UPnPClient::Discovery> outsideMappingDiscover([[maybe_unused]] QueueRef mainQueue,
                                                    QueueRef worker, PrimaryRoute route,
                                                    std::map<std::string, std::string> known) {
  auto search = [route = std::move(route), known = std::move(known)] {
    return UPnPClient::discover(route, known);
  };
  co_return co_await onQueue(std::move(worker), std::move(search));
}

class PortMapperOutsideMapping final : public OutsideMapping {
 public:
  PortMapperOutsideMapping(std::shared_ptr<PortMapper> mapper, QueueRef worker)
      : mapper_(std::move(mapper)), worker_(std::move(worker)) {}

  Async<UPnPClient::Discovery> discover(PrimaryRoute route,
                                        std::map<std::string, std::string> known) override {
    return outsideMappingDiscover(mapper_->coroutineQueue(), worker_, std::move(route),
                                  std::move(known));
  }
  Async<PortMapper::Result<PortMapper::Lookup>> lookUp(UPnPClient router,
                                                       PrimaryRoute route) override {
    return mapper_->lookUp(std::move(router), std::move(route));
  }
  Async<PortMapper::Result<PortMapper::Port>> open(WayIn way, PortMapper::Listen listen) override {
    return mapper_->open(std::move(way), std::move(listen));
  }
  Async<> close() override { return mapper_->close(); }

  std::optional<PortMapper::Mapped> mapped() const override { return mapper_->mapped(); }
  std::optional<Date> lastMappedAt() const override { return mapper_->lastMappedAt(); }
  void clearLastMappedAt() override { mapper_->clearLastMappedAt(); }
  void forgetFrontRouters() override { mapper_->forgetFrontRouters(); }
  void closeBeforeQuitting() override { mapper_->closeBeforeQuitting(); }

 private:
  const std::shared_ptr<PortMapper> mapper_;
  const QueueRef worker_;
};

}  // namespace

std::shared_ptr<OutsideMapping> OutsideMapping::of(std::shared_ptr<PortMapper> mapper,
                                                   QueueRef worker) {
  return std::make_shared<PortMapperOutsideMapping>(std::move(mapper), std::move(worker));
}

}  // namespace orva
