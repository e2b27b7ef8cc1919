#include "remote/outside_mapping.h"

#include "nat/port_mapper.h"

namespace orva {

namespace {

class PortMapperOutsideMapping final : public OutsideMapping {
 public:
  explicit PortMapperOutsideMapping(std::shared_ptr<PortMapper> mapper)
      : mapper_(std::move(mapper)) {}

  Async<> close() override { return mapper_->close(); }
  std::optional<Date> lastMappedAt() const override { return mapper_->lastMappedAt(); }
  void closeBeforeQuitting() override { mapper_->closeBeforeQuitting(); }

 private:
  const std::shared_ptr<PortMapper> mapper_;
};

}  // namespace

std::shared_ptr<OutsideMapping> OutsideMapping::of(std::shared_ptr<PortMapper> mapper) {
  return std::make_shared<PortMapperOutsideMapping>(std::move(mapper));
}

}  // namespace orva
