#include "nat/port_mapper.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <type_traits>

#include "nat/router_chain.h"
#include "nat/router_hop.h"
#include "values/ipv4_class.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

// The lease of an entry on a router that takes leases; the owner renews well before it ends.
constexpr const char* kLeaseSeconds = "1200";
constexpr const char* kPermanentLease = "0";
// UPnP error codes of AddPortMapping and GetSpecificPortMappingEntry.
constexpr std::int64_t kConflictInMappingEntry = 718;
constexpr std::int64_t kOnlyPermanentLeasesSupported = 725;
constexpr std::int64_t kInvalidArgs = 402;
constexpr std::int64_t kNoSuchEntryInArray = 714;
// `listen` is asked at most this many times more for one opening.
constexpr int kMostMoves = 4;
constexpr auto kQuitPatienceOneRouter = 1000ms;
constexpr auto kQuitPatienceChain = 1500ms;

template <class T>
using RouterAnswer = std::variant<T, UPnPError>;

// A blocking router call made on the worker; its refusal comes back as a value.
template <class Call>
auto answerOf(Call& call) {
  using Value = std::invoke_result_t<Call&>;
  using Kept = std::conditional_t<std::is_void_v<Value>, std::monostate, Value>;
  try {
    if constexpr (std::is_void_v<Value>) {
      call();
      return RouterAnswer<Kept>(std::monostate{});
    } else {
      return RouterAnswer<Kept>(call());
    }
  } catch (const UPnPError& error) {
    return RouterAnswer<Kept>(error);
  }
}

bool isRefusal(const UPnPError& error, std::int64_t code) {
  return error.kind() == UPnPError::Kind::action && error.code() == code;
}

FrontRouterError asFrontRouterError(const UPnPError& error) {
  if (error.kind() == UPnPError::Kind::action) return FrontRouterError::action(error.code());
  return FrontRouterError::unreachable();
}

UPnP::Arguments addition(const RouterStep& step, std::uint16_t port, const std::string& name,
                         bool permanent) {
  auto arguments = UPnPClient::key(port);
  arguments.insert(arguments.end(),
                   {{"NewInternalPort", std::to_string(port)},
                    {"NewInternalClient", step.target},
                    {"NewEnabled", "1"},
                    {"NewPortMappingDescription", name},
                    {"NewLeaseDuration", permanent ? kPermanentLease : kLeaseSeconds}});
  return arguments;
}

}  // namespace

// Runs the blocking router calls on the worker. The calls that add entries are counted, so that
// quitting can wait for one in flight before it deletes what it added; none starts once quitting
// has begun.
class PortMapper::Exchanges : public std::enable_shared_from_this<Exchanges> {
 public:
  explicit Exchanges(QueueRef worker) : worker_(std::move(worker)) {}

  // Router exchanges that add nothing: reads and deletions.
  template <class Call>
  auto run(Call call) {
    auto job = [call = std::move(call)]() mutable { return answerOf(call); };
    return onQueue(worker_, std::move(job));
  }

  // A blocking call that is not a router exchange (a trace, a search): its result as it is.
  template <class Call>
  auto runPlain(Call call) {
    return onQueue(worker_, std::move(call));
  }

  // Calls that add an entry, or clear the way for one.
  template <class Call>
  auto runAdding(Call call) {
    begin();
    auto job = [self = shared_from_this(), call = std::move(call)]() mutable {
      using Kept = std::decay_t<decltype(std::get<0>(answerOf(call)))>;
      auto answer = self->stopped() ? RouterAnswer<Kept>(UPnPError::unreachable()) : answerOf(call);
      self->end();
      return answer;
    };
    return onQueue(worker_, std::move(job));
  }

  // No adding call starts after this; waits for the one running, at most until `deadline`.
  void quit(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock hold(lock_);
    quitting_ = true;
    idle_.wait_until(hold, deadline, [&] { return adding_ == 0; });
  }

 private:
  void begin() {
    std::lock_guard hold(lock_);
    ++adding_;
  }
  void end() {
    {
      std::lock_guard hold(lock_);
      --adding_;
    }
    idle_.notify_all();
  }
  bool stopped() {
    std::lock_guard hold(lock_);
    return quitting_;
  }

  const QueueRef worker_;
  std::mutex lock_;
  std::condition_variable idle_;
  int adding_ = 0;
  bool quitting_ = false;
};

std::shared_ptr<PortMapper> PortMapper::make(Dependencies dependencies) {
  std::shared_ptr<PortMapper> mapper(new PortMapper(std::move(dependencies)));
  // What an earlier run left is deleted even when no opening ever comes.
  mapper->mainQueue_->async([weak = mapper->weak_from_this()] {
    if (auto self = weak.lock()) self->leftoversSettled().detach();
  });
  return mapper;
}

PortMapper::PortMapper(Dependencies dependencies)
    : name_(std::move(dependencies.name)),
      mainQueue_(std::move(dependencies.mainQueue)),
      exchanges_(std::make_shared<Exchanges>(std::move(dependencies.worker))),
      settings_(dependencies.settings),
      records_(std::move(dependencies.settings)) {}

// --- the way in ---

Async<PortMapper::Result<PortMapper::Lookup>> PortMapper::lookUp(UPnPClient router,
                                                                 PrimaryRoute route) {
  co_await leftoversSettled();
  std::vector<RouterStep> steps{RouterStep{router, route.address}};
  auto readOwn = [router] { return router.externalAddress(); };
  const auto own = co_await exchanges_->run(std::move(readOwn));
  if (const auto* error = std::get_if<UPnPError>(&own)) co_return *error;
  auto address = std::get<std::string>(own);
  for (;;) {
    switch (ipv4Class(address)) {
      case IPv4Class::publicAddress:
        co_return Lookup{Lookup::Kind::way, WayIn{std::move(steps), std::move(address)}};
      case IPv4Class::providerShared: co_return Lookup{Lookup::Kind::carrierNAT, std::nullopt};
      case IPv4Class::unusable: co_return Lookup{Lookup::Kind::notOnline, std::nullopt};
      case IPv4Class::privateAddress: break;
    }
    if (steps.size() == kMostRouters) co_return Lookup{Lookup::Kind::tooDeep, std::nullopt};
    const auto front = co_await frontRouter(address, steps, route);
    if (!front) co_return Lookup{Lookup::Kind::twoRouters, std::nullopt};
    steps.push_back(RouterStep{*front, address});
    auto readFront = [router = *front] { return router.externalAddress(); };
    const auto answer = co_await exchanges_->run(std::move(readFront));
    if (const auto* error = std::get_if<UPnPError>(&answer)) {
      // A silent router in front may be gone for good: the next look-up searches again.
      if (error->kind() != UPnPError::Kind::action) front_.clear();
      co_return asFrontRouterError(*error);
    }
    address = std::get<std::string>(answer);
  }
}

Async<std::optional<UPnPClient>> PortMapper::frontRouter(std::string behind,
                                                         std::vector<RouterStep> steps,
                                                         PrimaryRoute route) {
  const std::size_t hop = steps.size();
  if (front_.size() >= hop) {
    if (front_[hop - 1].behind == behind) co_return front_[hop - 1].router;
    front_.erase(front_.begin() + static_cast<std::ptrdiff_t>(hop - 1), front_.end());
  }
  if (front_.size() < hop - 1) co_return std::nullopt;

  auto trace = [hops = static_cast<int>(hop + 1), route, target = RouterHop::target(*settings_)] {
    return RouterHop::address(hops, route, target);
  };
  const auto traced = co_await exchanges_->runPlain(std::move(trace));
  std::vector<std::string> exclude;
  for (const auto& step : steps) {
    const auto& host = step.router.gateway().controlURL.host;
    if (!host.empty()) exclude.push_back(host);
  }
  exclude.push_back(route.address);
  exclude.push_back(route.gateway);
  auto search = [candidates = RouterChain::candidates(behind, traced, exclude), route] {
    return UPnPClient::discoverInFront(candidates, route);
  };
  auto found = co_await exchanges_->runPlain(std::move(search));
  if (!found) co_return std::nullopt;
  for (const auto& step : steps) {
    if (step.router.gateway().udn == found->gateway().udn) co_return std::nullopt;
  }
  front_.push_back(FrontRouter{*found, behind});
  log_.notice("router in front found: {} in a row", hop + 1);
  co_return found;
}

// --- closing ---

Async<> PortMapper::close() {
  co_await leftoversSettled();
  lastMappedAt_.reset();
  if (auto held = takeMapped()) co_await remove(std::move(held->steps), held->port);
}

void PortMapper::closeBeforeQuitting() {
  quitting_ = true;
  auto held = takeMapped();
  auto adding = std::exchange(adding_, std::nullopt);
  if (!held && !adding) return;
  const auto routers = std::max(held ? held->steps.size() : 0, adding ? adding->steps.size() : 0);
  const auto deadline = std::chrono::steady_clock::now() +
                        (routers >= 2 ? kQuitPatienceChain : kQuitPatienceOneRouter);
  // An entry being added is deleted only once its router has answered: asked before, the router
  // would report nothing to delete and take the entry a moment later.
  exchanges_->quit(deadline);
  std::vector<Mapped> groups;
  if (adding) groups.push_back(std::move(*adding));
  if (held) {
    if (!groups.empty() && groups.front().port == held->port) {
      // A renewal adds on the same routers again; another router of the held part joins them.
      for (auto& step : held->steps) {
        const bool listed = std::any_of(
            groups.front().steps.begin(), groups.front().steps.end(), [&](const RouterStep& kept) {
              return kept.router.gateway().udn == step.router.gateway().udn &&
                     kept.target == step.target;
            });
        if (!listed) groups.front().steps.push_back(std::move(step));
      }
    } else {
      groups.push_back(std::move(*held));
    }
  }
  for (const auto& group : groups) {
    std::vector<std::pair<UPnPClient, std::string>> entries;
    for (const auto& step : group.steps) entries.emplace_back(step.router, step.target);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    UPnPClient::deleteOwnMappingsBlocking(entries, group.port, name_, std::max(left, 0ms));
  }
}

// --- opening ---

Async<PortMapper::Result<PortMapper::Port>> PortMapper::open(WayIn way, Listen listen) {
  co_await leftoversSettled();
  justSwitched_.clear();
  if (mapped_ && !same(mapped_->steps, way.steps)) {
    lastMappedAt_.reset();
    auto held = takeMapped();
    co_await remove(std::move(held->steps), held->port);
  }
  int moves = 0;
  auto port = co_await listened(listen, false);
  for (;;) {
    if (!port || quitting_) co_return Port{};
    if (mapped_ && mapped_->port != *port) {
      auto held = takeMapped();
      co_await remove(std::move(held->steps), held->port);
    }
    const bool taken = co_await takenByOthers(way.steps, *port);
    if (taken) {
      log_.notice("internet port taken by another entry on a router: moving");
      if (auto held = takeMapped()) co_await remove(std::move(held->steps), held->port);
      if (moves == kMostMoves) co_return Port{};
      ++moves;
      port = co_await listened(listen, true);
      continue;
    }
    const auto result = co_await add(way.steps, *port);
    if (const auto* error = std::get_if<UPnPError>(&result)) co_return *error;
    if (const auto* error = std::get_if<FrontRouterError>(&result)) co_return *error;
    const auto added = std::get<Added>(result);
    if (added == Added::quitting) co_return Port{};
    if (added == Added::added) {
      mapped_ = Mapped{way.steps, *port};
      lastMappedAt_ = mainQueue_->clock().now();
      co_return port;
    }
    if (moves == kMostMoves) co_return Port{};
    ++moves;
    port = co_await listened(listen, added == Added::taken);
  }
}

Async<PortMapper::Port> PortMapper::listened(Listen listen, bool newPort) {
  auto start = [listen = std::move(listen), newPort](std::function<void(Port)> done) {
    listen(newPort, std::move(done));
  };
  co_return co_await untilCalled<Port>(std::move(start));
}

Async<bool> PortMapper::takenByOthers(std::vector<RouterStep> steps, std::uint16_t port) {
  for (const auto& step : steps) {
    auto read = [router = step.router, port] { return router.mapping(port); };
    const auto entry = co_await exchanges_->run(std::move(read));
    // No entry, or no answer, counts as free on that router.
    const auto* found = std::get_if<UPnPClient::MappingEntry>(&entry);
    if (found && !isOwn(*found, step, port)) co_return true;
  }
  co_return false;
}

Async<PortMapper::Result<PortMapper::Added>> PortMapper::add(std::vector<RouterStep> steps,
                                                             std::uint16_t port) {
  adding_ = Mapped{steps, port};
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const auto result = co_await add(steps[index], port);
    // Quitting took over what is being added.
    if (quitting_) co_return Added::quitting;
    const auto* added = std::get_if<Added>(&result);
    if (added && *added == Added::added) continue;
    adding_.reset();
    keepForCleanup({steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(index)}, port);
    if (added) co_return *added;
    const auto& error = std::get<UPnPError>(result);
    if (index == 0) co_return error;
    if (error.kind() != UPnPError::Kind::action) front_.clear();
    co_return asFrontRouterError(error);
  }
  adding_.reset();
  co_return Added::added;
}

Async<PortMapper::Answer<PortMapper::Added>> PortMapper::add(RouterStep step, std::uint16_t port) {
  if (quitting_) co_return Added::quitting;
  const auto& udn = step.router.gateway().udn;
  const bool permanent = permanentLease_.contains(udn);
  // Recorded before it is asked for: a crash while the router takes it still leaves the record.
  const bool recorded = permanent && records_.add(recordOf(step, port));
  auto request = [router = step.router, arguments = addition(step, port, name_, permanent)] {
    (void)router.call("AddPortMapping", arguments);
  };
  const auto answer = co_await exchanges_->runAdding(std::move(request));
  if (std::holds_alternative<std::monostate>(answer)) co_return Added::added;
  // Refused: no entry was made.
  if (recorded) records_.remove(recordOf(step, port));
  if (quitting_) co_return Added::quitting;
  const auto error = std::get<UPnPError>(answer);
  if (isRefusal(error, kConflictInMappingEntry))
    co_return co_await afterRefusal(step, port, permanent);
  if (permanent) {
    if (error.kind() == UPnPError::Kind::action && justSwitched_.contains(udn)) {
      // Not a router for permanent entries after all: its next opening asks for a lease again.
      permanentLease_.erase(udn);
    }
    co_return error;
  }
  if (isRefusal(error, kOnlyPermanentLeasesSupported) || isRefusal(error, kInvalidArgs)) {
    log_.notice("router takes permanent mappings only ({})", error.code());
    permanentLease_.insert(udn);
    justSwitched_.insert(udn);
    co_return Added::retry;
  }
  co_return error;
}

// After a conflict: an entry of ours on the port is cleared away and the port tried again;
// anybody else's means the port must move.
Async<PortMapper::Added> PortMapper::afterRefusal(RouterStep step, std::uint16_t port,
                                                  bool permanent) {
  auto read = [router = step.router, port] { return router.mapping(port); };
  const auto entry = co_await exchanges_->runAdding(std::move(read));
  const auto* found = std::get_if<UPnPClient::MappingEntry>(&entry);
  if (!found || !isOwn(*found, step, port)) co_return Added::taken;
  auto clear = [router = step.router, port] {
    (void)router.call("DeletePortMapping", UPnPClient::key(port));
  };
  const auto cleared = co_await exchanges_->runAdding(std::move(clear));
  if (permanent && std::holds_alternative<std::monostate>(cleared)) {
    records_.remove(recordOf(step, port));
  }
  co_return Added::retry;
}

void PortMapper::keepForCleanup(std::vector<RouterStep> steps, std::uint16_t port) {
  if (mapped_ || steps.empty()) return;
  mapped_ = Mapped{std::move(steps), port};
  lastMappedAt_.reset();
}

// --- deleting ---

Async<> PortMapper::remove(std::vector<RouterStep> steps, std::uint16_t port) {
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) co_await removeEntry(*step, port);
}

Async<> PortMapper::removeEntry(RouterStep step, std::uint16_t port) {
  auto read = [router = step.router, port] { return router.mapping(port); };
  const auto entry = co_await exchanges_->run(std::move(read));
  if (const auto* error = std::get_if<UPnPError>(&entry)) {
    // Only a router that says it holds no such entry has let go of ours.
    if (isRefusal(*error, kNoSuchEntryInArray)) records_.remove(recordOf(step, port));
    co_return;
  }
  if (!isOwn(std::get<UPnPClient::MappingEntry>(entry), step, port)) {
    records_.remove(recordOf(step, port));  // somebody else holds the port now
    co_return;
  }
  auto request = [router = step.router, port] {
    (void)router.call("DeletePortMapping", UPnPClient::key(port));
  };
  const auto deleted = co_await exchanges_->run(std::move(request));
  if (std::holds_alternative<std::monostate>(deleted)) records_.remove(recordOf(step, port));
}

// --- what an earlier run left ---

Async<> PortMapper::leftoversSettled() {
  if (!leftovers_.valid()) leftovers_ = removeLeftovers();
  co_await leftovers_;
}

Async<> PortMapper::removeLeftovers() {
  for (const auto& record : records_.all()) {
    auto controlURL = net::Url::parse(record.controlURL);
    if (!controlURL) {
      records_.remove(record);
      continue;
    }
    RouterStep step{
        UPnPClient(UPnP::Gateway{std::move(*controlURL), record.serviceType, record.udn}),
        record.target};
    co_await removeEntry(std::move(step), record.port);
  }
}

// --- small rules ---

bool PortMapper::isOwn(const UPnPClient::MappingEntry& entry, const RouterStep& step,
                       std::uint16_t port) const {
  return UPnPClient::isOwnEntry(entry, port, name_, step.target);
}

PermanentMappingRecords::Record PortMapper::recordOf(const RouterStep& step,
                                                     std::uint16_t port) const {
  const auto& gateway = step.router.gateway();
  return {gateway.udn, gateway.controlURL.text, gateway.serviceType, port, step.target};
}

std::optional<PortMapper::Mapped> PortMapper::takeMapped() {
  return std::exchange(mapped_, std::nullopt);
}

bool PortMapper::same(const std::vector<RouterStep>& a, const std::vector<RouterStep>& b) {
  return std::equal(
      a.begin(), a.end(), b.begin(), b.end(), [](const RouterStep& x, const RouterStep& y) {
        return x.router.gateway().udn == y.router.gateway().udn && x.target == y.target;
      });
}

}  // namespace orva
