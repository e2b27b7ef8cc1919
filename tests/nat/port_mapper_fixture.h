#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nat/port_mapper.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/settings/settings.h"
#include "port_mapper_scripted_router.h"
#include "router_chain_lab.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace orva::test {

// The internet listener as the mapper meets it: the port it is on, and a fresh one from a list
// each time the mapper asks for a new port. Answers at once, on the caller's queue.
class ListenerStandIn {
 public:
  ListenerStandIn(std::uint16_t first, std::vector<std::uint16_t> fresh);
  PortMapper::Listen handler();
  // Every `newPort` the mapper passed, in order.
  std::vector<bool> calls() const;

 private:
  struct State {
    std::mutex lock;
    std::uint16_t current = 0;
    std::vector<std::uint16_t> fresh;
    std::vector<bool> calls;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A port mapper on a router-chain lab, its queues running inside the host's namespace: scripted
// routers (or miniupnpd as the outermost one), the trace aimed at the lab's internet, and
// virtual time for the dates it keeps.
class PortMapperOnChain : public testing::Test {
 protected:
  static constexpr const char* kName = "Vask-5e1f03a7";

  void SetUp() override;
  void TearDown() override;

  // Builds a lab of `routers` scripted routers; with `miniupnpd`, the outermost is miniupnpd.
  void build(int routers, bool miniupnpd = false);
  // A mapper on the lab's settings, as a new run of the application makes it.
  void makeMapper();

  ScriptedRouter& router(int index) { return *scripted_.at(static_cast<std::size_t>(index - 1)); }

  // Waits for an operation of the mapper to end.
  template <class T>
  static bool waitFor(const Async<T>& task,
                      std::chrono::seconds patience = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!task.isDone() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!task.isDone()) ADD_FAILURE() << "the mapper did not finish in time";
    return task.isDone();
  }

  // Runs an operation of the mapper on its queue and waits for its result.
  template <class T>
  std::optional<T> finished(const std::function<Async<T>()>& start) {
    auto task = main_->sync([&] { return start(); });
    if (!waitFor(task)) return std::nullopt;
    return main_->sync([&] { return task.result(); });
  }

  PortMapper::Result<PortMapper::Lookup> lookUp();
  PortMapper::Result<PortMapper::Port> open(const WayIn& way, ListenerStandIn& listener);
  // The way through the lab's routers, as a look-up finds it.
  WayIn wayThroughAll();
  void close();
  std::optional<PortMapper::Mapped> mapped();
  std::optional<Date> lastMappedAt();
  // How often the mapper logged a router in front.
  int routersFoundInFront() const;

  std::optional<RouterChainLab> lab_;
  std::vector<std::unique_ptr<ScriptedRouter>> scripted_;
  std::optional<MiniUPnPd> daemon_;
  TempDir folder_;
  std::shared_ptr<Settings> settings_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  SerialQueueRef main_;
  SerialQueueRef worker_;
  std::shared_ptr<PortMapper> mapper_;
  LogCapture log_;
};

// The router's udn for router i of a lab.
std::string scriptedUdn(int index);

}  // namespace orva::test
