#include "phone/test_phone.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "nat/punch_cert.h"
#include "phone/password_key_cache.h"
#include "phone/phone_quic_channel.h"
#include "phone/phone_tls_channel.h"
#include "protocol/pair_link.h"
#include "protocol/qba_security.h"

namespace orva::phone {
namespace {

using Clock = std::chrono::steady_clock;

// The phone app's own copy of the label: the host keeps its copy, and the loopback tests check
// that both ends export the same secret under them.
constexpr std::string_view kExporterLabel = "EXPORTER-qba-proof-v1";
constexpr std::size_t kExporterSize = 32;

constexpr std::string_view kPasswordIdentity = "qba-v1";
constexpr std::string_view kTicketIdentityPrefix = "qba-p:";
constexpr std::string_view kDeviceIdentityPrefix = "qba-d:";

// Larger than a TLS record, so one read takes a whole record and nothing waits inside OpenSSL
// while the thread sleeps on the socket.
constexpr std::size_t kReadChunk = 64 * 1024;
// Reads per turn before queued writes get their go, so a flood of video never starves the acks.
constexpr int kReadsPerTurn = 16;
// How long a closing phone tries to hand over what it queued and to see the host's end.
constexpr std::chrono::seconds kCloseWait{2};

ChannelEnd alreadyConnected() {
  ChannelEnd refused;
  refused.why = ChannelEnd::Why::system;
  refused.code = EISCONN;
  refused.description = "a test phone connects once";
  return refused;
}

ChannelEnd closedByPhone(std::string description) {
  ChannelEnd end;
  end.why = ChannelEnd::Why::closedByPhone;
  end.description = std::move(description);
  return end;
}

// Waits on the socket (and the wake-up, when given) until one is ready or the deadline passes;
// gives what the socket reported.
short waitOn(int socket, short events, int wakeFd, std::optional<Clock::time_point> deadline) {
  pollfd entries[2] = {{socket, events, 0}, {wakeFd, POLLIN, 0}};
  int timeout = -1;
  if (deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
  }
  ::poll(entries, wakeFd >= 0 ? 2 : 1, timeout);
  if (wakeFd >= 0 && (entries[1].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto ignored = ::read(wakeFd, &count, sizeof count);
  }
  return entries[0].revents;
}

}  // namespace

Credentials Credentials::password(std::string_view password) {
  return passwordKey(cachedPasswordKey(password));
}

Credentials Credentials::passwordKey(Bytes key) {
  return {std::string(kPasswordIdentity), std::move(key), ""};
}

Credentials Credentials::ticket(Bytes ticket) {
  std::string id = PairLink::ticketID(ticket);
  return {std::string(kTicketIdentityPrefix) + id, std::move(ticket), id};
}

Credentials Credentials::device(std::string deviceID, Bytes key) {
  return {std::string(kDeviceIdentityPrefix) + deviceID, std::move(key), deviceID};
}

TestPhone::~TestPhone() {
  close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

TestPhone::ConnectResult TestPhone::connect(std::uint16_t port, const Credentials& credentials,
                                            const std::string& host) {
  if (channel_ || ending()) return {alreadyConnected()};
  auto opened =
      PhoneTlsChannel::open({host, port}, {credentials.identity, credentials.key}, kHostWait);
  if (auto* failed = std::get_if<ChannelEnd>(&opened)) return refuse(*failed);
  return adopt(std::move(std::get<std::unique_ptr<PhoneTlsChannel>>(opened)), credentials);
}

TestPhone::ConnectResult TestPhone::connectThroughDoor(std::uint16_t port,
                                                       const Credentials& credentials,
                                                       const DoorOptions& options,
                                                       const std::string& host) {
  if (channel_ || ending()) return {alreadyConnected()};
  auto pinned =
      options.pinnedKey ? options.pinnedKey : PunchCert::doorPublicKeyInfo(credentials.key);
  if (!pinned) {
    ChannelEnd noKey;
    noKey.why = ChannelEnd::Why::tls;
    noKey.description = "no door key from this secret";
    return refuse(noKey);
  }
  auto opened = PhoneQuicChannel::open({host, port}, options.protocols, *pinned, kHostWait);
  if (auto* failed = std::get_if<ChannelEnd>(&opened)) return refuse(*failed);
  return adopt(std::move(std::get<std::unique_ptr<PhoneQuicChannel>>(opened)), credentials);
}

TestPhone::ConnectResult TestPhone::refuse(ChannelEnd why) {
  end(why);
  return {std::move(why)};
}

TestPhone::ConnectResult TestPhone::adopt(std::unique_ptr<PhoneChannel> channel,
                                          const Credentials& credentials) {
  credentials_ = credentials;
  auto exporter = channel->exportKeyingMaterial(kExporterLabel, kExporterSize);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (!exporter || wakeFd_ < 0) {
    ChannelEnd failed;
    failed.why = exporter ? ChannelEnd::Why::system : ChannelEnd::Why::tls;
    failed.code = exporter ? errno : 0;
    failed.description = exporter ? "no wake-up descriptor" : "keying-material export failed";
    end(failed);
    return {failed};
  }
  exporter_ = std::move(*exporter);
  proof_ = QBASecurity::pairingProof(credentials.key, exporter_);
  channel_ = std::move(channel);
  thread_ = std::thread([this] { run(); });
  return {};
}

HelloMessage TestPhone::hello(const HelloOptions& options) const {
  HelloMessage hello;
  hello.version = options.version;
  hello.deviceName = options.deviceName;
  hello.quality = options.quality;
  hello.fps = options.fps;
  hello.codec = options.codec;
  hello.displayID = options.displayID;
  hello.deviceID = options.deviceID.value_or(credentials_.helloDeviceID);
  hello.installID = options.installID;
  hello.proof = options.proof.value_or(proof_);
  hello.wantsAudio = options.wantsAudio;
  return hello;
}

bool TestPhone::sendHello(const HelloOptions& options) {
  return sendRaw(encodeHello(hello(options), options.tail));
}

bool TestPhone::send(const ClientMessage& message) { return sendRaw(encodeClientMessage(message)); }

bool TestPhone::sendRaw(Frame bytes) {
  {
    std::lock_guard guard(lock_);
    if (!channel_ || ending_ || closing_) return false;
    outbox_.push_back(std::move(bytes));
  }
  wake();
  return true;
}

void TestPhone::acknowledgeFrames(bool on) {
  std::lock_guard guard(lock_);
  acknowledging_ = on;
}

void TestPhone::pauseReading(bool paused) {
  {
    std::lock_guard guard(lock_);
    readingPaused_ = paused;
  }
  wake();
}

std::optional<HostMessage> TestPhone::waitForMessage(
    const std::function<bool(const HostMessage&)>& matches, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock guard(lock_);
  // Messages only ever get appended, so what was looked at once need not be looked at again.
  std::size_t next = 0;
  while (true) {
    for (; next < messages_.size(); ++next) {
      if (!taken_[next] && matches(messages_[next])) {
        taken_[next] = true;
        return messages_[next];
      }
    }
    if (ending_ || Clock::now() >= deadline) return std::nullopt;
    changed_.wait_until(guard, deadline);
  }
}

std::vector<HostMessage> TestPhone::messages() const {
  std::lock_guard guard(lock_);
  return messages_;
}

std::vector<HostMessage> TestPhone::messagesFrom(std::size_t first) const {
  std::lock_guard guard(lock_);
  if (first >= messages_.size()) return {};
  return {messages_.begin() + static_cast<std::ptrdiff_t>(first), messages_.end()};
}

std::size_t TestPhone::messageCount() const {
  std::lock_guard guard(lock_);
  return messages_.size();
}

std::vector<DecodeFailure> TestPhone::failures() const {
  std::lock_guard guard(lock_);
  return failures_;
}

std::optional<Credentials> TestPhone::grantedKey() const {
  std::lock_guard guard(lock_);
  if (!granted_) return std::nullopt;
  return Credentials::device(granted_->deviceID, granted_->deviceKey);
}

void TestPhone::close(CloseStyle style) {
  {
    std::lock_guard guard(lock_);
    if (!thread_.joinable()) return;
    if (!ending_ && !closing_) closing_ = style;
  }
  wake();
  thread_.join();
}

std::optional<ChannelEnd> TestPhone::ending() const {
  std::lock_guard guard(lock_);
  return ending_;
}

std::optional<ChannelEnd> TestPhone::waitForEnd(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  changed_.wait_for(guard, timeout, [&] { return ending_.has_value(); });
  return ending_;
}

// --- the phone's thread ---

void TestPhone::run() {
  std::vector<std::uint8_t> buffer(kReadChunk);
  while (runOnce(buffer)) {
  }
}

// Reading comes first in each turn: when the host has ended in order, its close_notify is seen
// before a write into the dead socket could report a broken pipe instead.
bool TestPhone::runOnce(std::vector<std::uint8_t>& buffer) {
  std::optional<CloseStyle> closing;
  bool paused = false;
  {
    std::lock_guard guard(lock_);
    while (!outbox_.empty()) {
      writing_.push_back(std::move(outbox_.front()));
      outbox_.pop_front();
    }
    closing = closing_;
    paused = readingPaused_;
  }
  if (closing) {
    finishHere(*closing);
    return false;
  }
  // A paused phone still reads once the socket reports a failure: only a read tells how the
  // connection ended, and polling a failed socket again would return at once, forever.
  const bool reading = !paused || socketFailed_;
  if ((reading && !readAvailable(buffer)) || !flushWrites()) return false;
  const short events =
      static_cast<short>((reading ? POLLIN : 0) | (writing_.empty() ? 0 : POLLOUT));
  const short reported = waitOn(channel_->socket(), events, wakeFd_, std::nullopt);
  socketFailed_ = (reported & (POLLERR | POLLHUP)) != 0;
  return true;
}

bool TestPhone::readAvailable(std::vector<std::uint8_t>& buffer) {
  for (int turn = 0; turn < kReadsPerTurn; ++turn) {
    const auto progress = channel_->read(buffer);
    if (progress.end) {
      end(*progress.end);
      return false;
    }
    if (progress.bytes == 0) return true;
    incoming_.append(ByteView(buffer.data(), progress.bytes));
    takeFrames();
  }
  return true;
}

bool TestPhone::flushWrites() {
  while (!writing_.empty()) {
    const ByteView rest = ByteView(writing_.front()).subspan(writtenOfFront_);
    if (!rest.empty()) {
      const auto progress = channel_->write(rest);
      if (progress.end) {
        end(*progress.end);
        return false;
      }
      if (progress.bytes == 0) return true;  // the socket is full: wait until it drains
      writtenOfFront_ += progress.bytes;
      if (writtenOfFront_ < writing_.front().size()) continue;
    }
    writing_.pop_front();
    writtenOfFront_ = 0;
  }
  return true;
}

void TestPhone::takeFrames() {
  while (auto frame = incoming_.next()) record(std::move(*frame));
}

void TestPhone::record(OwnedFrame frame) {
  const auto type = messageType(frame.type);
  const HostDecodeResult result =
      type
          ? decodeHostMessage(*type, frame.body)
          : HostDecodeResult::failed(HostDecodeResult::Outcome::notHostType,
                                     fmt::format("type byte {:#04x} names no message", frame.type));
  std::lock_guard guard(lock_);
  if (!result.ok()) {
    failures_.push_back({frame.type, result.reason()});
  } else {
    const HostMessage& message = result.message();
    if (const auto* video = std::get_if<host::VideoFrameMessage>(&message);
        video && acknowledging_) {
      writing_.push_back(encodeClientMessage(client::FrameAck{video->frameID}));
    }
    if (const auto* paired = std::get_if<host::Paired>(&message)) granted_ = *paired;
    messages_.push_back(message);
    taken_.push_back(false);
  }
  changed_.notify_all();
}

void TestPhone::finishHere(CloseStyle style) {
  if (style == CloseStyle::abrupt) {
    channel_->shutdownBoth();
    end(closedByPhone("the phone dropped the connection"));
    return;
  }
  const auto deadline = Clock::now() + kCloseWait;
  while (!writing_.empty() && Clock::now() < deadline) {
    if (!flushWrites()) return;
    if (!writing_.empty()) waitOn(channel_->socket(), POLLOUT, -1, deadline);
  }
  while (channel_->sendCloseNotify() == PhoneChannel::Shutdown::wouldBlock &&
         Clock::now() < deadline) {
    waitOn(channel_->socket(), POLLOUT, -1, deadline);
  }
  channel_->shutdownWrites();
  drainUntilHostEnds(deadline);
  end(closedByPhone("the phone closed the connection"));
}

// Whatever the host still sends is read (and recorded) until it ends too: closing a socket with
// unread bytes would reset the connection instead of ending it in order.
void TestPhone::drainUntilHostEnds(Clock::time_point deadline) {
  std::vector<std::uint8_t> buffer(kReadChunk);
  while (Clock::now() < deadline) {
    const auto progress = channel_->read(buffer);
    if (progress.end) return;
    if (progress.bytes == 0) {
      waitOn(channel_->socket(), POLLIN, -1, deadline);
      continue;
    }
    incoming_.append(ByteView(buffer.data(), progress.bytes));
    takeFrames();
  }
}

// The first end is the one that counts; a frame cut short by it is a failure of its own.
void TestPhone::end(ChannelEnd ending) {
  std::lock_guard guard(lock_);
  if (ending_) return;
  if (incoming_.buffered() > 0) {
    failures_.push_back(
        {0, fmt::format("the connection ended {} bytes into a frame", incoming_.buffered())});
  }
  ending_ = std::move(ending);
  changed_.notify_all();
}

void TestPhone::wake() {
  if (wakeFd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto ignored = ::write(wakeFd_, &one, sizeof one);
}

}  // namespace orva::phone
