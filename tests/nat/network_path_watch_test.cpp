#include <gmock/gmock.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "network_namespace.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/network_path.h"
#include "platform/net/network_path_printer.h"
#include "platform/net/network_path_reading.h"

namespace orva {
namespace {

using net::NetworkPath;
using net::NetworkPathWatch;
using Status = NetworkPath::Status;
using Type = NetworkPath::InterfaceType;

// Only a broken watch waits this out.
constexpr auto kPathReportWait = std::chrono::seconds(10);

// The reports in the order they were delivered, taken one by one by the test's thread.
class PathReports {
 public:
  void push(const NetworkPath& path) {
    std::lock_guard lock(lock_);
    paths_.push_back(path);
    arrived_.notify_all();
  }

  std::optional<NetworkPath> next() {
    std::unique_lock lock(lock_);
    if (!arrived_.wait_for(lock, kPathReportWait, [&] { return !paths_.empty(); })) {
      return std::nullopt;
    }
    auto path = std::move(paths_.front());
    paths_.pop_front();
    return path;
  }

  // Takes reports until one equals `wanted`: every one before it must equal `before`, the path
  // the change started from (the watch reports each batch, changed or not).
  testing::AssertionResult until(const NetworkPath& wanted, const NetworkPath& before) {
    for (;;) {
      const auto path = next();
      if (!path) {
        return testing::AssertionFailure()
               << "no report of " << testing::PrintToString(wanted) << " in time";
      }
      if (*path == wanted) return testing::AssertionSuccess();
      if (*path != before) {
        return testing::AssertionFailure() << "reported " << testing::PrintToString(*path)
                                           << " on the way to " << testing::PrintToString(wanted);
      }
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<NetworkPath> paths_;
};

// A delivery queue that keeps what it is given until the test runs it, on the test's thread.
class HeldPathQueue final : public Queue {
 public:
  HeldPathQueue() : Queue(systemClock()) {}

  const std::string& label() const override { return label_; }
  bool isCurrent() const override { return false; }

  void async(Work work) override {
    std::lock_guard lock(lock_);
    held_.push_back(std::move(work));
    arrived_.notify_all();
  }

  bool holds(std::size_t count) {
    std::unique_lock lock(lock_);
    return arrived_.wait_for(lock, kPathReportWait, [&] { return held_.size() >= count; });
  }

  void runAll() {
    std::deque<Work> work;
    {
      std::lock_guard lock(lock_);
      work.swap(held_);
    }
    for (auto& item : work) item();
  }

 private:
  const std::string label_ = "held-path-reports";
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<Work> held_;
};

// The computer under test lives in namespace "host" with lo up; its veths lead to namespace
// "peer", where the routers' ends are. Without automatic IPv6 link-local addresses, so every
// address in the host is one the test chose.
class NetworkPathWatchLab : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::canMakeNamespaces()) GTEST_SKIP() << "making network namespaces needs root";
    const auto prefix = "orva-path-" + std::to_string(getpid());
    host_.emplace(prefix + "-host");
    peer_.emplace(prefix + "-peer");
    ASSERT_TRUE(host_->made());
    ASSERT_TRUE(peer_->made());
    ASSERT_TRUE(host_->ip({"link", "set", "lo", "up"}));
  }

  // The watch goes before the namespaces it watches.
  void TearDown() override {
    watch_.reset();
    deliverOn_.reset();
  }

  // A veth up on both ends; `address` on the host's end unless empty, `far` on the peer's.
  void addWire(const std::string& name, const std::string& address, const std::string& far) {
    ASSERT_TRUE(host_->ip(
        {"link", "add", name, "type", "veth", "peer", "name", name, "netns", peer_->name()}));
    ASSERT_TRUE(host_->ip({"link", "set", name, "addrgenmode", "none"}));
    if (!address.empty()) {
      ASSERT_TRUE(host_->ip({"address", "add", address, "dev", name}));
    }
    ASSERT_TRUE(host_->ip({"link", "set", name, "up"}));
    ASSERT_TRUE(peer_->ip({"address", "add", far, "dev", name}));
    ASSERT_TRUE(peer_->ip({"link", "set", name, "up"}));
  }

  // Started from a thread inside the host namespace: the watch's own thread is made there.
  void startWatch() {
    startWatch(deliverOn_, [this](const NetworkPath& path) { reports_.push(path); });
  }

  void startWatch(QueueRef deliverOn, NetworkPathWatch::Report report) {
    auto started = host_->inside([&] { return NetworkPathWatch::start(deliverOn, report); });
    ASSERT_TRUE(started.has_value()) << "could not enter " << host_->name();
    watch_ = std::move(*started);
  }

  NetworkPath readNow() const {
    const auto path = host_->inside([] { return net::NetworkPathReading::read(); });
    EXPECT_TRUE(path.has_value()) << "could not enter " << host_->name();
    return path.value_or(NetworkPath{});
  }

  // Namespaces first: they are deleted after the watch, also when a test fails.
  std::optional<test::NetworkNamespace> host_;
  std::optional<test::NetworkNamespace> peer_;
  SerialQueueRef deliverOn_ = SerialQueue::make("path-reports");
  PathReports reports_;
  std::unique_ptr<NetworkPathWatch> watch_;
};

const NetworkPath::Interface kPathLoopback{"lo", Type::loopback};

TEST_F(NetworkPathWatchLab, ReportsAtStartThenAddressSecondInterfaceAndNewDefaultRoute) {
  ASSERT_NO_FATAL_FAILURE(addWire("pw-a", "", "10.61.0.1/24"));
  ASSERT_NO_FATAL_FAILURE(startWatch());

  const NetworkPath start{Status::unsatisfied, {kPathLoopback}, {}};
  const auto first = reports_.next();
  ASSERT_TRUE(first.has_value()) << "no report right after the start";
  EXPECT_EQ(*first, start);

  ASSERT_TRUE(host_->ip({"address", "add", "10.61.0.2/24", "dev", "pw-a"}));
  const NetworkPath addressed{Status::satisfied, {kPathLoopback, {"pw-a", Type::other}}, {}};
  ASSERT_TRUE(reports_.until(addressed, start));

  ASSERT_TRUE(host_->ip({"route", "add", "default", "via", "10.61.0.1", "dev", "pw-a"}));
  NetworkPath routed = addressed;
  routed.gateways = {"10.61.0.1"};
  ASSERT_TRUE(reports_.until(routed, addressed));

  // Another interface comes up while the default route stays where it was.
  ASSERT_NO_FATAL_FAILURE(addWire("pw-b", "10.62.0.2/24", "10.62.0.1/24"));
  const NetworkPath twoWays{Status::satisfied,
                            {kPathLoopback, {"pw-a", Type::other}, {"pw-b", Type::other}},
                            {"10.61.0.1"}};
  ASSERT_TRUE(reports_.until(twoWays, routed));

  ASSERT_TRUE(host_->ip({"route", "replace", "default", "via", "10.62.0.1", "dev", "pw-b"}));
  NetworkPath replaced = twoWays;
  replaced.gateways = {"10.62.0.1"};
  ASSERT_TRUE(reports_.until(replaced, twoWays));
}

// The same state put again, or a change the path does not show, leads to reports (if any) equal
// to the last one, and a fresh reading equal to it too: the controller drops such reports by
// their text. A change the path shows comes last as a marker: whatever the repeats caused was
// reported before it.
TEST_F(NetworkPathWatchLab, RepeatsAndUnrelatedChangesReportTheSamePath) {
  ASSERT_NO_FATAL_FAILURE(addWire("pw-a", "10.61.0.2/24", "10.61.0.1/24"));
  ASSERT_TRUE(host_->ip({"route", "add", "default", "via", "10.61.0.1", "dev", "pw-a"}));
  ASSERT_NO_FATAL_FAILURE(startWatch());

  const NetworkPath settled{
      Status::satisfied, {kPathLoopback, {"pw-a", Type::other}}, {"10.61.0.1"}};
  const auto first = reports_.next();
  ASSERT_TRUE(first.has_value()) << "no report right after the start";
  ASSERT_EQ(*first, settled);

  const std::vector<std::vector<std::string>> repeats{
      {"link", "set", "pw-a", "up"},
      {"route", "replace", "default", "via", "10.61.0.1", "dev", "pw-a"},
      {"address", "add", "10.61.0.3/24", "dev", "pw-a"},  // a second address, same interface
      {"route", "add", "10.99.0.0/24", "via", "10.61.0.1"},
      {"route", "add", "default", "via", "10.61.0.1", "table", "100"},
  };
  for (const auto& repeat : repeats) ASSERT_TRUE(host_->ip(repeat));
  EXPECT_EQ(readNow(), settled);

  ASSERT_NO_FATAL_FAILURE(addWire("pw-b", "10.62.0.2/24", "10.62.0.1/24"));
  const NetworkPath marker{Status::satisfied,
                           {kPathLoopback, {"pw-a", Type::other}, {"pw-b", Type::other}},
                           {"10.61.0.1"}};
  ASSERT_TRUE(reports_.until(marker, settled));
  EXPECT_EQ(readNow(), marker);
}

// Reports already on their way when the watch goes are dropped, also when a report itself ends
// the watch: nothing reaches the owner once the destructor has returned.
TEST_F(NetworkPathWatchLab, NoReportArrivesOnceTheWatchIsGone) {
  ASSERT_NO_FATAL_FAILURE(addWire("pw-a", "", "10.61.0.1/24"));
  const auto held = std::make_shared<HeldPathQueue>();
  int delivered = 0;
  ASSERT_NO_FATAL_FAILURE(startWatch(held, [&](const NetworkPath&) { ++delivered; }));
  ASSERT_TRUE(held->holds(1)) << "no report right after the start";
  watch_.reset();
  held->runAll();
  EXPECT_EQ(delivered, 0);

  ASSERT_NO_FATAL_FAILURE(startWatch(held, [&](const NetworkPath&) {
    ++delivered;
    watch_.reset();
  }));
  ASSERT_TRUE(held->holds(1)) << "no report right after the start";
  ASSERT_TRUE(host_->ip({"address", "add", "10.61.0.2/24", "dev", "pw-a"}));
  ASSERT_TRUE(held->holds(2)) << "no report of the new address";
  held->runAll();
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(watch_, nullptr);
}

}  // namespace
}  // namespace orva
