#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "phone/client_message_encoder.h"
#include "phone/host_message_decoder.h"
#include "phone/phone_channel.h"
#include "platform/bytes.h"
#include "protocol/client_message.h"
#include "protocol/host_message.h"

namespace orva::phone {

// How long a test phone waits for something the host should do at once. Generous: the host is a
// real peer on real time, and only a broken host waits this out.
inline constexpr std::chrono::milliseconds kHostWait{10'000};

// A way in: the pre-shared key the TLS handshake uses, and the id the hello names with it.
struct Credentials {
  std::string identity;
  Bytes key;
  std::string helloDeviceID;  // the device id, the ticket id, or empty for the password

  // The access password; derives its key (slow on purpose: about a quarter of a second).
  static Credentials password(std::string_view password);
  // The access password's key, derived once by the test.
  static Credentials passwordKey(Bytes key);
  // The QR ticket (32 bytes) the pairing link carried.
  static Credentials ticket(Bytes ticket);
  // A paired phone's own key, as the host granted it.
  static Credentials device(std::string deviceID, Bytes key);
};

// What the phone's hello says. Unset optionals take the connection's own values.
struct HelloOptions {
  std::uint16_t version = host::Welcome::kVersion;
  std::string deviceName = "Test iPhone";
  StreamQuality quality = StreamQuality::balanced;
  std::uint8_t fps = 30;
  VideoCodec codec = VideoCodec::h264;
  std::uint32_t displayID = 0;
  std::optional<std::string> deviceID{};  // default: the credentials' helloDeviceID
  std::string installID{};
  std::optional<Bytes> proof{};  // default: this connection's proof
  bool wantsAudio = false;
  HelloTail tail = HelloTail::audio;
};

// How the phone opens a punch door. By default it offers the door's protocol and accepts only
// the certificate whose key the credentials' secret derives, as the app does.
struct DoorOptions {
  std::vector<std::string> protocols{"orva/11"};
  std::optional<Bytes> pinnedKey{};  // another key to expect instead
};

// A host frame the phone could not read exactly as the host is allowed to send it.
struct DecodeFailure {
  std::uint8_t type = 0;  // the frame's type byte; 0 for a frame the connection's end cut short
  std::string reason;
};

// A stand-in for the phone app, for tests that drive a host over a real connection. It opens
// the TLS-PSK channel with the key a test chooses, computes the login proof from the session's
// exported secret, sends whatever messages the test asks for, and records everything the host
// sends, in order and strictly decoded: a frame that is not exactly what the host may send is
// kept as a failure, never skipped. A thread of its own reads and writes the socket, so the host
// is never held up by a test that is busy elsewhere.
//
// One object is one connection. A key the host grants stays readable after the end, for the
// next phone object to log in with.
class TestPhone {
 public:
  struct ConnectResult {
    std::optional<ChannelEnd> error;  // none: connected, exporter and proof ready

    bool ok() const { return !error; }
    std::string description() const { return error ? error->description : "connected"; }
  };

  enum class CloseStyle {
    closeNotify,  // what the app does when it leaves: a close_notify, then the socket closes
    abrupt,       // the socket closes without a word, as when the app is killed
  };

  TestPhone() = default;
  ~TestPhone();
  TestPhone(const TestPhone&) = delete;
  TestPhone& operator=(const TestPhone&) = delete;

  // Connects to the host on loopback (or `host`), completes the handshake and starts reading.
  ConnectResult connect(std::uint16_t port, const Credentials& credentials,
                        const std::string& host = "127.0.0.1");

  // Connects to a punch door's QUIC listener instead, with the same session from then on.
  ConnectResult connectThroughDoor(std::uint16_t port, const Credentials& credentials,
                                   const DoorOptions& options = {},
                                   const std::string& host = "127.0.0.1");

  // Both only after a successful connect.
  const Bytes& exporter() const { return exporter_; }
  const Bytes& proof() const { return proof_; }

  // The hello these options make on this connection.
  HelloMessage hello(const HelloOptions& options = {}) const;
  bool sendHello(const HelloOptions& options = {});
  // False once the connection is over (or was never made); the message is then not sent.
  bool send(const ClientMessage& message);
  // Any bytes at all, for tests of what the host does with broken frames.
  bool sendRaw(Frame bytes);

  // Answers every video frame from now on with its frameAck, as the app does once it shows it.
  void acknowledgeFrames(bool on);
  // Leaves the host's bytes in the socket while paused, as an app that hangs or sits in the
  // background does: nothing is read, so nothing is acknowledged either. What the test sends
  // still goes out.
  void pauseReading(bool paused);

  // The first message of type T, not taken by an earlier wait, that `matches` accepts; waits for
  // it until the timeout, and gives up at once when the connection has ended without it.
  template <class T>
  std::optional<T> waitFor(std::chrono::milliseconds timeout = kHostWait,
                           const std::function<bool(const T&)>& matches = nullptr) {
    const auto taken = waitForMessage(
        [&](const HostMessage& message) {
          const T* value = std::get_if<T>(&message);
          return value != nullptr && (!matches || matches(*value));
        },
        timeout);
    if (!taken) return std::nullopt;
    return std::get<T>(*taken);
  }
  std::optional<HostMessage> waitForMessage(const std::function<bool(const HostMessage&)>& matches,
                                            std::chrono::milliseconds timeout = kHostWait);

  // Everything decoded so far, in the order it arrived, taken by a wait or not.
  std::vector<HostMessage> messages() const;
  // The same from the `first`-th message on; empty when there are no more yet.
  std::vector<HostMessage> messagesFrom(std::size_t first) const;
  std::size_t messageCount() const;
  std::vector<DecodeFailure> failures() const;
  // The device key of the host's paired message, ready to log in with.
  std::optional<Credentials> grantedKey() const;

  // Sends what is still queued, then ends the connection; waits for the reading thread.
  void close(CloseStyle style = CloseStyle::closeNotify);
  // How the connection ended; none while it is open.
  std::optional<ChannelEnd> ending() const;
  std::optional<ChannelEnd> waitForEnd(std::chrono::milliseconds timeout = kHostWait);

 private:
  ConnectResult adopt(std::unique_ptr<PhoneChannel> channel, const Credentials& credentials);
  ConnectResult refuse(ChannelEnd why);
  void run();
  bool runOnce(std::vector<std::uint8_t>& buffer);
  bool flushWrites();
  bool readAvailable(std::vector<std::uint8_t>& buffer);
  void takeFrames();
  void record(OwnedFrame frame);
  void finishHere(CloseStyle style);
  void drainUntilHostEnds(std::chrono::steady_clock::time_point deadline);
  void end(ChannelEnd ending);
  void wake();

  Credentials credentials_;
  Bytes exporter_;
  Bytes proof_;
  std::unique_ptr<PhoneChannel> channel_;
  int wakeFd_ = -1;
  std::thread thread_;

  // Only the phone's thread touches these.
  FrameAssembler incoming_;
  std::deque<Frame> writing_;
  std::size_t writtenOfFront_ = 0;
  bool socketFailed_ = false;  // the last wait saw an error or a hang-up

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Frame> outbox_;
  std::optional<CloseStyle> closing_;
  bool acknowledging_ = false;
  bool readingPaused_ = false;
  std::vector<HostMessage> messages_;
  std::vector<bool> taken_;
  std::vector<DecodeFailure> failures_;
  std::optional<host::Paired> granted_;
  std::optional<ChannelEnd> ending_;
};

}  // namespace orva::phone
