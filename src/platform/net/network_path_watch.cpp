#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <array>
#include <asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/dispatch/serial_queue.h"
#include "platform/log/logger.h"
#include "platform/net/network_path.h"
#include "platform/net/network_path_reading.h"

namespace orva::net {
namespace {

const Logger kPathWatchLog(LogCategory::remote);

// Links coming and going, IPv4 and IPv6 addresses, IPv4 routes: what the path is made of.
constexpr std::uint32_t kPathWatchGroups =
    RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE;
// Room for a burst (a link going down takes its addresses and routes with it). An overflow loses
// nothing that matters: the path is read afresh after every batch.
constexpr int kPathWatchReceiveBuffer = 256 * 1024;
// A batch ends when the socket is empty, or after this many messages while the kernel keeps
// sending, so that a flapping link still gets its reports.
constexpr int kPathWatchBatchLimit = 256;

// The owner's end of the reports, shared with every report on its way to the delivery queue. The
// lock is held while a report runs, so once `end` returns none runs or will run. It is recursive
// because the report itself may end the watch.
class PathReportGate {
 public:
  explicit PathReportGate(NetworkPathWatch::Report report) : report_(std::move(report)) {}

  void deliver(const NetworkPath& path) {
    std::lock_guard guard(lock_);
    if (!ended_) report_(path);
  }

  void end() {
    std::lock_guard guard(lock_);
    ended_ = true;
  }

 private:
  std::recursive_mutex lock_;
  bool ended_ = false;
  NetworkPathWatch::Report report_;
};

// The routing socket and its waits, confined to the watch's own queue.
class PathWatchCore : public std::enable_shared_from_this<PathWatchCore> {
 public:
  // The context is the watch queue's; the core does not keep the queue, whose owner ends it.
  PathWatchCore(asio::io_context& context, QueueRef deliverOn, std::shared_ptr<PathReportGate> gate)
      : context_(context), deliverOn_(std::move(deliverOn)), gate_(std::move(gate)) {}

  // Subscribes before the first reading, so no change falls between the two.
  void begin() {
    const bool listening = subscribe();
    report();
    if (listening) waitForMessages();
  }

  void stop() {
    if (!descriptor_) return;
    std::error_code ignored;
    descriptor_->cancel(ignored);
    descriptor_->close(ignored);
    descriptor_.reset();
  }

 private:
  bool subscribe() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
      kPathWatchLog.error("network path watch has no routing socket: {}", std::strerror(errno));
      return false;
    }
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kPathWatchReceiveBuffer, sizeof kPathWatchReceiveBuffer);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = kPathWatchGroups;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      kPathWatchLog.error("network path watch cannot join the routing groups: {}",
                          std::strerror(errno));
      close(fd);
      return false;
    }
    descriptor_ = std::make_unique<asio::posix::stream_descriptor>(context_, fd);
    return true;
  }

  void waitForMessages() {
    descriptor_->async_wait(asio::posix::stream_descriptor::wait_read,
                            [self = shared_from_this()](const std::error_code& error) {
                              if (error || !self->descriptor_) return;
                              self->drain();
                              self->report();
                              if (self->descriptor_) self->waitForMessages();
                            });
  }

  // What the messages say does not matter: the path is read whole afterwards.
  void drain() {
    std::array<std::uint8_t, 16 * 1024> buffer{};
    for (int count = 0; count < kPathWatchBatchLimit; ++count) {
      const auto received = recv(descriptor_->native_handle(), buffer.data(), buffer.size(),
                                 MSG_DONTWAIT | MSG_TRUNC);
      if (received >= 0) continue;
      if (errno == EINTR || errno == ENOBUFS) continue;  // an overflow: read on, then afresh
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        kPathWatchLog.error("network path watch stops reading: {}", std::strerror(errno));
        stop();
      }
      return;
    }
  }

  void report() {
    deliverOn_->async([gate = gate_, path = NetworkPathReading::read()] { gate->deliver(path); });
  }

  asio::io_context& context_;
  QueueRef deliverOn_;
  std::shared_ptr<PathReportGate> gate_;
  std::unique_ptr<asio::posix::stream_descriptor> descriptor_;
};

class LinuxNetworkPathWatch final : public NetworkPathWatch {
 public:
  LinuxNetworkPathWatch(QueueRef deliverOn, Report report)
      // The queue's thread is made by the caller's, so it reads the caller's network namespace.
      : queue_(SerialQueue::make("qba.path-watch", SerialQueue::QoS::utility)),
        gate_(std::make_shared<PathReportGate>(std::move(report))),
        core_(std::make_shared<PathWatchCore>(queue_->context(), std::move(deliverOn), gate_)) {
    queue_->async([core = core_] { core->begin(); });
  }

  // Reports already on their way find the gate shut. The socket closes on its own queue, and the
  // queue, the last owner of which this is, finishes that work before the destructor returns.
  ~LinuxNetworkPathWatch() override {
    gate_->end();
    queue_->async([core = core_] { core->stop(); });
  }

 private:
  SerialQueueRef queue_;
  std::shared_ptr<PathReportGate> gate_;
  std::shared_ptr<PathWatchCore> core_;
};

}  // namespace

std::unique_ptr<NetworkPathWatch> NetworkPathWatch::start(QueueRef deliverOn, Report report) {
  return std::make_unique<LinuxNetworkPathWatch>(std::move(deliverOn), std::move(report));
}

}  // namespace orva::net
