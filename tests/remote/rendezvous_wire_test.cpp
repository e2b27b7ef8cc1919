// The rendezvous link over the real WebSocket transport, against the test rendezvous server on
// loopback, plain and over TLS. The link's timers run in virtual time; only the network is real.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

#include "platform/crypto/secure_random.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/beast_websocket_transport.h"
#include "remote/rendezvous_box.h"
#include "remote/rendezvous_guest.h"
#include "remote/rendezvous_link.h"
#include "remote/rendezvous_policy.h"
#include "remote/rendezvous_server.h"
#include "remote/room_message.h"
#include "remote/test_authority.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using State = RendezvousLink::State;

// The longest any real-time wait may take. A condition that comes true ends its wait at the next
// look, so the full ten seconds pass only when something fails.
constexpr auto kRealLimit = 10s;

// Waits, in real time, for what the network brings; virtual time stands still meanwhile, and
// the queues on `clock` have run what came in before each look.
bool waitFor(const std::function<bool()>& condition, test::ManualClock* clock = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + kRealLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Settling comes before the look, so a report that has just come in from the network has been
    // handled on the queues by the time the condition is read.
    if (clock) clock->settle();
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Waits, in real time, until `reading` has kept one value for `quiet`.
bool holdsStill(const std::function<std::size_t()>& reading, Duration quiet) {
  // Two clocks run here: `deadline` bounds the whole wait, while `since` marks the start of the
  // present quiet stretch. With a `quiet` of 300 ms, a change at 290 ms starts the 300 ms anew,
  // and a reading that keeps changing gives false after `kRealLimit`.
  const auto deadline = std::chrono::steady_clock::now() + kRealLimit;
  std::size_t last = reading();
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    const std::size_t now = reading();
    if (now != last) {
      last = now;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= quiet) {
      return true;
    }
  }
  return false;
}

// Hands all work on to another queue and counts the items that stand on it, not yet begun.
class CountingQueue final : public Queue {
 public:
  // The base is built before the members, so the clock is read from `inner` before `inner` is
  // moved away.
  explicit CountingQueue(QueueRef inner) : Queue(inner->sharedClock()), inner_(std::move(inner)) {}

  const std::string& label() const override { return inner_->label(); }
  bool isCurrent() const override { return inner_->isCurrent(); }
  void async(Work work) override {
    // Counted before the item is handed on: the item could begin at once on another thread, and
    // its decrement would otherwise wrap the unsigned count below zero.
    const std::size_t now = ++count_->waiting;
    std::size_t most = count_->most.load();
    // Raises the peak without a lock. A failed exchange reloads `most`, so with `now` 3 and a peak
    // of 1 it stores 3, but if another thread has put 4 there meanwhile the loop ends and 4 stays.
    while (now > most && !count_->most.compare_exchange_weak(most, now)) {
    }
    // The item holds the counters themselves and not this object, so it can still run after the
    // CountingQueue is gone. The decrement comes before the work, so an item that is running no
    // longer counts as waiting.
    inner_->async([count = count_, work = std::move(work)] {
      --count->waiting;
      work();
    });
  }

  std::size_t waiting() const { return count_->waiting.load(); }
  std::size_t most() const { return count_->most.load(); }

 private:
  struct Count {
    std::atomic<std::size_t> waiting{0};
    std::atomic<std::size_t> most{0};
  };
  const QueueRef inner_;
  const std::shared_ptr<Count> count_ = std::make_shared<Count>();
};

// Keeps a queue busy from its making until `release` or its end, as a long piece of work would.
class QueueHold {
 public:
  explicit QueueHold(Queue& queue) {
    // The blocking item may not have begun when the constructor returns, but on a serial queue all
    // later work stands behind it. It owns a share of the promise's state, so it can still wake
    // after this object has gone.
    queue.async([held = released_.get_future().share()] { held.wait(); });
  }
  // A failed ASSERT leaves the test early; releasing here keeps the queue from staying blocked,
  // which would hang the `sync` calls in the teardown.
  ~QueueHold() { release(); }
  QueueHold(const QueueHold&) = delete;
  QueueHold& operator=(const QueueHold&) = delete;

  void release() {
    // A promise throws when it is set twice, and from the destructor that would end the process.
    // The exchange makes the second call do nothing, so an explicit `release` followed by the
    // destructor is fine. The flag is a plain bool, so both belong on one thread.
    if (!std::exchange(done_, true)) released_.set_value();
  }

 private:
  std::promise<void> released_;
  bool done_ = false;
};

// Passes everything to the real transport and keeps a copy of each event its user gets.
class RecordingTransport final : public net::WebSocketTransport {
 public:
  explicit RecordingTransport(std::shared_ptr<net::WebSocketTransport> inner)
      : inner_(std::move(inner)) {}

  ConnectionID open(net::WebSocketRequest request, EventHandler handler) override {
    // The record is shared: an event may still be on its way when the recorder is gone.
    return inner_->open(std::move(request), [record = record_, handler](
                                                ConnectionID id, const net::WebSocketEvent& event) {
      {
        // The event is recorded first, and the lock is let go before the handler runs, so the
        // handler may take its time or call back in. It follows that `count` can show an event
        // which the handler has not finished with yet.
        std::lock_guard guard(record->lock);
        record->events.push_back(event);
      }
      handler(id, event);
    });
  }
  void sendText(ConnectionID id, std::string text, SendCompletion completion) override {
    inner_->sendText(id, std::move(text), std::move(completion));
  }
  void ping(ConnectionID id) override { inner_->ping(id); }
  void close(ConnectionID id, std::uint16_t code) override { inner_->close(id, code); }

  // Compares whole events, so a text counts only when its content matches too.
  std::size_t count(const net::WebSocketEvent& event) const {
    std::lock_guard guard(record_->lock);
    return static_cast<std::size_t>(std::ranges::count(record_->events, event));
  }

 private:
  struct Record {
    std::mutex lock;
    std::vector<net::WebSocketEvent> events;
  };
  std::shared_ptr<net::WebSocketTransport> inner_;
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// The pong of the WebSocket protocol. The server's answer to a text "ping" is a Text event holding
// "pong", and the two are counted apart.
const net::WebSocketEvent kPong{net::WebSocketEvent::Pong{}};

RendezvousMessage offerMessage() {
  RendezvousMessage offer;
  offer.kind = RendezvousKind::offer;
  offer.timestamp = 1'700'000'000'000;
  // Drawn afresh for each message, so two offers differ although every other field is fixed.
  offer.nonce = SecureRandom::bytes(16);
  offer.mapping = MappingKind::stable;
  offer.flags = RendezvousMessage::kMobileData;
  offer.candidates = {{"203.0.113.7", 40001}, {"198.51.100.20", 5353}};
  return offer;
}

// Joins a real server and transport to a link whose timers follow `clock`. A test calls `serve`,
// then `makeLink` with that server's URL, then starts the link on the main queue. The link is used
// on that queue; `offers` is shared with the test's thread under `lock`.
class RendezvousOverTheWire : public testing::Test {
 protected:
  void TearDown() override {
    // The link goes first, and on its own queue, so that its end cannot overlap work of its own
    // that is running there. Its handler also points at this fixture.
    mainQueue->sync([&] { link.reset(); });
    recording.reset();
    transport.reset();  // the last holder: its thread ends here
    // The empty item runs behind everything queued before it, so reports the transport had already
    // posted are done before the members they may touch are destroyed.
    mainQueue->sync([] {});
    // The environment belongs to the whole process; left set, the variable would make later tests
    // trust a file whose folder is gone.
    if (trustFile) unsetenv("SSL_CERT_FILE");
  }

  // Trusts `authority` alone, through the variable the system's trust store honours.
  void trust(const test::TestAuthority& authority) {
    trustFile = folder / "trusted.pem";
    // The unnamed stream is closed at the end of this statement, so the certificate is fully
    // written before the variable names the file.
    std::ofstream(*trustFile) << authority.certificatePem();
    setenv("SSL_CERT_FILE", trustFile->c_str(), 1);
  }

  void serve(std::optional<test::RendezvousServer::Tls> tls = std::nullopt) {
    server = std::make_unique<test::RendezvousServer>(std::move(tls));
  }

  // The transport reports to `reports` when given, else to the main queue.
  void makeLink(const std::string& base, QueueRef reports = nullptr) {
    // The transport posts its events to this queue, while the link itself works on the main queue
    // in either case. A test passes a queue of its own to watch the reports on their way there.
    transport = net::BeastWebSocketTransport::make(reports ? reports : mainQueue);
    recording = std::make_shared<RecordingTransport>(transport);
    link = RendezvousLink::make(keys, *net::Url::parse(base), "room 1", recording, mainQueue);
    // Runs on the link's side while the test's thread reads `offers`, hence the lock. The captured
    // `this` stays valid because the teardown drops the link before the fixture goes.
    link->onOffer = [this](const std::string& id, const std::string& box) {
      std::lock_guard guard(lock);
      offers.emplace_back(id, box);
    };
  }

  State state() {
    // Read on the main queue, so the answer falls between two pieces of the link's work and never
    // in the middle of one.
    return mainQueue->sync([&] { return link->state(); });
  }
  bool settles(const std::function<bool()>& condition) { return waitFor(condition, clock.get()); }
  bool reaches(const State& wanted) {
    return settles([&] { return state() == wanted; });
  }
  // The link counts as connected once the server's answer arrived, which the server sends before
  // it puts the host in the room: what it sends to the room's hosts waits for that.
  bool hostInRoom() {
    return settles([&] { return server->openHosts() == 1; });
  }
  void advance(Duration elapsed) {
    // Advancing makes timers due and settling runs what they queued. What then goes over the
    // network takes real time, so a test follows this with `reaches` or `settles` when it expects
    // an answer.
    clock->advance(elapsed);
    clock->settle();
  }
  std::vector<std::string> lines() const { return logs.messages(LogCategory::punch); }
  std::size_t offerCount() {
    std::lock_guard guard(lock);
    return offers.size();
  }

  // A guest posts an offer, the link hands it over, the guest gets our sealed answer, and the
  // link deletes the room; nothing of the room's secrets reaches the log.
  void offerInAnswerOut() {
    mainQueue->sync([&] { link->start(); });
    ASSERT_TRUE(reaches(State::ready()));
    const auto upgrades = server->upgrades();
    ASSERT_EQ(upgrades.size(), 1u);
    EXPECT_EQ(upgrades[0].path, "/v1/r/" + keys.roomID + "/host");
    // `at` throws when the header is missing, which fails the test just as a wrong value does.
    EXPECT_EQ(upgrades[0].headers.at("authorization"), "ORVA-Host " + keys.hostToken);
    EXPECT_EQ(upgrades[0].headers.at("x-orva-guest"), keys.guestHash);
    EXPECT_EQ(upgrades[0].headers.at("x-orva-version"), "1");

    test::RendezvousGuest guest(keys);
    ASSERT_TRUE(guest.enter(server->socketURL(host)));
    const auto offer = offerMessage();
    const auto id = guest.postOffer(offer);
    ASSERT_TRUE(settles([&] { return offerCount() == 1; }));
    std::string offerBox;
    {
      std::lock_guard guard(lock);
      EXPECT_EQ(offers[0].first, id);
      // Copied out under the lock, so the checks below can use the box without holding it.
      offerBox = offers[0].second;
    }
    EXPECT_EQ(RendezvousBox::open(offerBox, RendezvousKind::offer, keys), offer);

    // Starts from the offer, so timestamp, nonce and mapping carry over and only the kind, flags
    // and candidates differ. The guest must read back exactly this message.
    RendezvousMessage answer = offer;
    answer.kind = RendezvousKind::answer;
    answer.flags = 0;
    answer.candidates = {{"192.0.2.44", 47800}};
    const auto answerBox = RendezvousBox::seal(answer, keys, SecureRandom::bytes(12));
    mainQueue->sync([&] { link->sendAnswer(id, answerBox); });
    EXPECT_EQ(guest.answerTo(id), answer);

    std::atomic<int> done = 0;
    mainQueue->sync([&] { link->forget([&] { ++done; }); });
    ASSERT_TRUE(settles([&] { return done == 1; }));
    // Waited for apart from the completion above, since the server deletes the room on its own
    // thread.
    EXPECT_TRUE(settles([&] { return !server->hasRoom(keys.roomID); }));
    EXPECT_EQ(lines().back(), "room 1: room deleted");
    EXPECT_EQ(state(), State::stopped());

    // Besides the keys, this takes in what this one exchange produced: both boxes, the offer's id
    // and the full URL.
    const std::vector<std::string> secrets = {
        keys.roomID,
        keys.hostToken,
        keys.guestToken,
        keys.guestHash,
        keys.hostHash,
        RendezvousKeys::hex(keys.offerKey),
        RendezvousKeys::hex(keys.answerKey),
        RendezvousPolicy::hostURL(keys.roomID, *net::Url::parse(server->baseURL(host))),
        offerBox,
        answerBox,
        id};
    // Searches the records of every category, not just the link's own lines, so a secret logged by
    // the transport would be found as well.
    for (const auto& record : logs.records()) {
      for (const auto& secret : secrets) {
        EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
      }
    }
  }

  // The order of these members matters: the main queue's initialiser uses `clock`, so the clock
  // has to be declared before it.
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef mainQueue = SerialQueue::make("qba.main", SerialQueue::QoS::userInitiated, clock);
  test::LogCapture logs;
  test::TempDir folder;
  std::optional<std::filesystem::path> trustFile;
  RendezvousKeys keys{SecureRandom::bytes(32)};
  std::string host = "127.0.0.1";
  std::unique_ptr<test::RendezvousServer> server;
  std::shared_ptr<net::BeastWebSocketTransport> transport;
  std::shared_ptr<RecordingTransport> recording;
  std::shared_ptr<RendezvousLink> link;
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> offers;
};

TEST_F(RendezvousOverTheWire, PlainOnLoopbackAnOfferComesInAndTheAnswerGoesOut) {
  serve();
  makeLink(server->baseURL());
  offerInAnswerOut();
  // The sealed answer is among the host's texts too, so this looks for one element and not for the
  // whole list.
  EXPECT_THAT(server->hostTexts(), testing::Contains(R"({"t":"forget"})"));
}

TEST_F(RendezvousOverTheWire, OverTLSToAnAddressTheSameHoldsWithoutSNI) {
  test::TestAuthority authority("orva test authority");
  trust(authority);
  const auto issued = authority.issue("127.0.0.1");
  serve(test::RendezvousServer::Tls{issued.certificatePem, issued.keyPem});
  makeLink(server->baseURL());
  offerInAnswerOut();
  EXPECT_EQ(server->upgrades().front().serverName, std::nullopt);
}

TEST_F(RendezvousOverTheWire, OverTLSToANameTheServerHearsItsNameBySNI) {
  test::TestAuthority authority("orva test authority");
  trust(authority);
  const auto issued = authority.issue("localhost");
  serve(test::RendezvousServer::Tls{issued.certificatePem, issued.keyPem});
  makeLink(server->baseURL("localhost"));
  mainQueue->sync([&] { link->start(); });
  ASSERT_TRUE(reaches(State::ready()));
  EXPECT_EQ(server->upgrades().front().serverName, "localhost");
}

// One way for a certificate to be wrong: `certifiedHost` is what it was issued for, `connectTo` is
// what the link dials, and `otherAuthority` picks an issuer missing from the trust file.
struct DistrustCase {
  const char* name;
  bool otherAuthority;
  const char* certifiedHost;
  const char* connectTo;
};

class RendezvousDistrust : public RendezvousOverTheWire,
                           public testing::WithParamInterface<DistrustCase> {};

TEST_P(RendezvousDistrust, ACertificateNotForThisServerNeverConnects) {
  const auto& c = GetParam();
  test::TestAuthority trusted("orva test authority");
  test::TestAuthority other("someone else");
  trust(trusted);
  const auto issued = (c.otherAuthority ? other : trusted).issue(c.certifiedHost);
  serve(test::RendezvousServer::Tls{issued.certificatePem, issued.keyPem});
  makeLink(server->baseURL(c.connectTo));
  mainQueue->sync([&] { link->start(); });
  // No status comes with the failure, because the handshake ends before any HTTP answer. The
  // second round after 1 s shows that the retry checks the certificate again.
  ASSERT_TRUE(reaches(State::failing(1, std::nullopt))) << c.name;
  advance(1s);
  ASSERT_TRUE(reaches(State::failing(2, std::nullopt))) << c.name;
  EXPECT_TRUE(server->upgrades().empty()) << "no request, so no token, went out";
  // The link hears the refusal from its own side of the handshake; the server counts it on its
  // own thread, maybe a moment later.
  EXPECT_TRUE(settles([&] { return server->tlsFailures() >= 2; })) << "the server saw both fail";
}

// Each row breaks one thing. The first has the right address but an untrusted issuer; the other
// three have the trusted issuer and a host that does not match.
INSTANTIATE_TEST_SUITE_P(
    Table, RendezvousDistrust,
    testing::Values(DistrustCase{"another authority", true, "127.0.0.1", "127.0.0.1"},
                    DistrustCase{"another address", false, "127.0.0.2", "127.0.0.1"},
                    DistrustCase{"a name for an address", false, "localhost", "127.0.0.1"},
                    DistrustCase{"another name", false, "other.example", "localhost"}));

TEST_F(RendezvousOverTheWire, RefusedUpgradesBackOffAsTheServerAsks) {
  serve();
  makeLink(server->baseURL());
  server->refuseUpgrades(429);
  mainQueue->sync([&] { link->start(); });
  ASSERT_TRUE(reaches(State::failing(1, 429)));
  // A 429 is followed by a wait of 60 s: after 59 s the server has still seen one request, and the
  // next second brings the second.
  advance(59s);
  EXPECT_EQ(server->upgrades().size(), 1u);
  advance(1s);
  ASSERT_TRUE(reaches(State::failing(2, 429)));

  // Set before the clock moves, because the third attempt falls due within the advance below.
  server->refuseUpgrades(403);
  advance(60s);
  ASSERT_TRUE(reaches(State::failing(3, 403)));
  EXPECT_EQ(lines().back(), "room 1: could not connect (status 403); again in 3600 s");
  // Asking for a reconnect must not shorten the wait after a 403: 3599 s later the server still
  // counts three requests, and the fourth comes at 3600 s.
  mainQueue->sync([&] { link->reconnectNow(); });

  server->refuseUpgrades(std::nullopt);
  advance(3599s);
  EXPECT_EQ(server->upgrades().size(), 3u);
  advance(1s);
  ASSERT_TRUE(reaches(State::ready()));
  EXPECT_EQ(lines().back(), "room 1: connected after 3 failure(s)");
}

TEST_F(RendezvousOverTheWire, AServerThatClosesIsTriedAgainAfterTheWait) {
  serve();
  makeLink(server->baseURL());
  mainQueue->sync([&] { link->start(); });
  ASSERT_TRUE(reaches(State::ready()));
  ASSERT_TRUE(hostInRoom());
  server->closeHosts(4000);
  ASSERT_TRUE(reaches(State::failing(1, std::nullopt)));
  // Zero seconds, since virtual time has not moved since the connection opened. The code is the
  // one the server sent.
  EXPECT_EQ(lines().back(), "room 1: closed (code 4000) after 0 s; again in 1 s");
  advance(1s);
  ASSERT_TRUE(reaches(State::ready()));
  EXPECT_EQ(server->upgrades().size(), 2u);
}

TEST_F(RendezvousOverTheWire, RealPongsKeepTheConnectionAndTheTextPingIsAnswered) {
  serve();
  makeLink(server->baseURL());
  mainQueue->sync([&] { link->start(); });
  ASSERT_TRUE(reaches(State::ready()));
  for (std::size_t ping = 1; ping <= 4; ++ping) {
    advance(RendezvousLink::kPingInterval);
    // Each pong has to arrive in real time before the clock moves on; otherwise the virtual wait
    // for it could run out while it is still on the wire.
    ASSERT_TRUE(settles([&] { return recording->count(kPong) == ping; })) << ping;
  }
  advance(RendezvousLink::kPongWait);
  EXPECT_EQ(state(), State::ready());
  ASSERT_TRUE(settles([&] {
    return recording->count(net::WebSocketEvent{net::WebSocketEvent::Text{"pong"}}) == 1;
  }));
  // Four protocol pings went out in these intervals but just one text ping, so the two run at
  // different paces.
  EXPECT_THAT(server->hostTexts(), testing::ElementsAre("ping"));
  EXPECT_THAT(lines(), testing::ElementsAre("room 1: connected"));
}

TEST_F(RendezvousOverTheWire, AServerThatKeepsItsPongEndsTheConnectionTenSecondsAfterThePing) {
  serve();
  // Has to come before the link starts, as it applies to connections opened from then on.
  server->withholdPongs(true);
  makeLink(server->baseURL());
  mainQueue->sync([&] { link->start(); });
  ASSERT_TRUE(reaches(State::ready()));
  advance(RendezvousLink::kPingInterval);
  advance(RendezvousLink::kPongWait);
  // Read without polling: the link gives up through its own timer in virtual time, and `advance`
  // has already settled it. The ping interval and the pong wait together make the 40 s in the log
  // line below.
  EXPECT_EQ(state(), State::failing(1, std::nullopt));
  EXPECT_THAT(lines(), testing::ElementsAre("room 1: connected", "room 1: no pong",
                                            "room 1: closed (code 0) after 40 s; again in 1 s"));
  EXPECT_EQ(recording->count(kPong), 0u);
}

TEST_F(RendezvousOverTheWire, AFrameOverTheLimitEndsTheConnection) {
  serve();
  makeLink(server->baseURL());
  mainQueue->sync([&] { link->start(); });
  ASSERT_TRUE(reaches(State::ready()));
  ASSERT_TRUE(hostInRoom());
  // The largest text still let through, 8192 bytes. It reaches the link, which logs that it cannot
  // read it and stays connected; one byte more ends the connection.
  server->sendToHosts(std::string(8192, 'x'));
  ASSERT_TRUE(settles([&] { return lines().size() == 2; }));
  EXPECT_EQ(lines().back(), "room 1: message not understood");
  EXPECT_EQ(state(), State::ready());
  server->sendToHosts(std::string(8193, 'x'));
  ASSERT_TRUE(reaches(State::failing(1, std::nullopt)));
  EXPECT_EQ(lines().back(), "room 1: closed (code 0) after 0 s; again in 1 s");
}

TEST_F(RendezvousOverTheWire, AFloodWhileTheMainQueueIsBusyWaitsInTheSocketAndIsHandledInOrder) {
  serve();
  const auto reports = std::make_shared<CountingQueue>(mainQueue);
  makeLink(server->baseURL(), reports);
  mainQueue->sync([&] { link->start(); });
  ASSERT_TRUE(reaches(State::ready()));
  ASSERT_TRUE(hostInRoom());

  // About 1 MB of offers.
  constexpr std::size_t kFrames = 1000;
  const std::string box(1000, 'A');
  std::vector<std::string> ids;
  std::vector<std::string> frames;
  for (std::size_t i = 0; i < kFrames; ++i) {
    char id[17];
    // Sixteen hex digits and the terminator fill the buffer exactly; 255 becomes
    // "00000000000000ff". The ids count upwards, so a lost or swapped frame shows in the
    // comparison at the end.
    std::snprintf(id, sizeof id, "%016zx", i);
    ids.emplace_back(id);
    frames.push_back(RoomMessage::offer(id, box).encoded());
  }

  // Taken only now, because the checks before it need the main queue to run.
  QueueHold busy(*mainQueue);
  server->sendToHosts(frames);
  // Waits without the clock: settling would have to wait for the main queue, which is held.
  ASSERT_TRUE(waitFor([&] { return reports->waiting() >= 1; }));
  // Until the server has written all that the sockets take: a host that read on would have
  // read it by then.
  ASSERT_TRUE(holdsStill([&] { return server->unsentToHosts(); }, 300ms));
  // The transport leaves the next frame unread until the report of the last one has been handled,
  // so the rest of the flood stays in the sockets and at the server and does not pile up on the
  // queue.
  EXPECT_EQ(reports->waiting(), 1u) << "frames were read while the first one waited";
  busy.release();

  ASSERT_TRUE(settles([&] { return offerCount() == kFrames; }));
  std::vector<std::string> handled;
  {
    std::lock_guard guard(lock);
    for (const auto& [id, offered] : offers) handled.push_back(id);
  }
  EXPECT_EQ(handled, ids);
  // The peak covers the whole run, so it also shows that reports never piled up while the 1000
  // frames were being worked off.
  EXPECT_EQ(reports->most(), 1u);
  EXPECT_EQ(state(), State::ready());
}

// --- the transport alone ---

class WebSocketTransportOnLoopback : public testing::Test {
 protected:
  static std::string named(const net::WebSocketEvent& event) {
    if (const auto* text = std::get_if<net::WebSocketEvent::Text>(&event.value)) {
      return "text " + text->text;
    }
    // Indexed by the position of the alternative in the event's variant, so the names must keep
    // that order. "text" is answered above but holds its place here so that the later ones line
    // up.
    constexpr std::array<const char*, 5> kNames{"opened", "text", "pong", "closed", "failed"};
    return kNames.at(event.value.index());
  }

  // Returns the first event of the connection.
  net::WebSocketEvent firstEvent(net::WebSocketTransport& transport, const std::string& url) {
    std::promise<net::WebSocketEvent> event;
    auto future = event.get_future();
    auto once = std::make_shared<std::once_flag>();
    transport.open({url, {}}, [&event, once](auto, const net::WebSocketEvent& e) {
      // Later events find the flag used and leave the promise alone. That matters twice: setting
      // it again would throw, and once this function has returned the captured reference is dead.
      // The flag is shared so that it outlives the call.
      std::call_once(*once, [&] { event.set_value(e); });
    });
    EXPECT_EQ(future.wait_for(kRealLimit), std::future_status::ready);
    return future.get();
  }

  SerialQueueRef queue = SerialQueue::make("qba.test");
};

TEST_F(WebSocketTransportOnLoopback, AServerThatNeverAnswersTheUpgradeFailsAtTheLimit) {
  // A socket that listens but never accepts: the kernel completes the TCP handshake and the
  // upgrade request goes unanswered.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  socklen_t length = sizeof address;
  // The port was left at zero in `bind`, so the kernel chose a free one; this reads it back for
  // the URL.
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);

  net::BeastWebSocketTransport::Options options;
  // Far below the ten seconds `firstEvent` waits, so the transport's own limit is what ends the
  // attempt.
  options.openLimit = 300ms;
  auto transport = net::BeastWebSocketTransport::make(queue, options);
  const auto event =
      firstEvent(*transport, "ws://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
  const net::WebSocketEvent timedOut{net::WebSocketEvent::Failed{std::nullopt, "timed out"}};
  EXPECT_EQ(event, timedOut);
  ::close(silent);
  transport.reset();
  queue->sync([] {});
}

TEST_F(WebSocketTransportOnLoopback, ARefusedUpgradeReportsItsStatus) {
  test::RendezvousServer server;
  server.refuseUpgrades(429);
  auto transport = net::BeastWebSocketTransport::make(queue);
  // The socket URL already ends in a slash. The room and the missing headers do not matter, since
  // the server refuses every upgrade here.
  const auto event = firstEvent(*transport, server.socketURL() + "v1/r/x/host");
  const auto* failed = std::get_if<net::WebSocketEvent::Failed>(&event.value);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->status, 429);
  transport.reset();
  queue->sync([] {});
}

// A text handed to the queue stays the last thing the handler hears when the connection is
// closed, or the transport ends, while the text waits; nothing runs on the ended transport after.
TEST_F(WebSocketTransportOnLoopback, ATextWaitingWhenTheConnectionGoesIsTheLastEvent) {
  for (const bool transportEnds : {false, true}) {
    SCOPED_TRACE(transportEnds ? "the transport ends" : "the connection is closed");
    test::RendezvousServer server;
    const auto reports = std::make_shared<CountingQueue>(queue);
    auto transport = net::BeastWebSocketTransport::make(reports);
    const RendezvousKeys keys(Bytes(32, 1));
    // Touched only on `queue`.
    auto heard = std::make_shared<std::vector<std::string>>();
    const auto id = transport->open(
        {server.socketURL() + "v1/r/" + keys.roomID + "/host", RendezvousPolicy::hostHeaders(keys)},
        [heard](auto, const net::WebSocketEvent& event) { heard->push_back(named(event)); });
    // `heard` is read on the queue that fills it, so it needs no lock.
    ASSERT_TRUE(waitFor([&] { return queue->sync([&] { return !heard->empty(); }); }));
    ASSERT_TRUE(waitFor([&] { return server.openHosts() == 1; }));

    QueueHold busy(*queue);
    server.sendToHosts(std::vector<std::string>{"one", "two", "three"});
    // "one" now stands behind the held item, while "two" and "three" have not been reported. This
    // is the moment at which the connection or the transport is taken away.
    ASSERT_TRUE(waitFor([&] { return reports->waiting() == 1; }));
    if (transportEnds) {
      transport.reset();
    } else {
      transport->close(id, 1000);
    }
    busy.release();
    queue->sync([] {});

    if (!transportEnds) {
      EXPECT_TRUE(
          waitFor([&] { return server.hostCloseCodes() == std::vector<std::uint16_t>{1000}; }));
    }
    transport.reset();
    queue->sync([] {});
    // Neither "two" nor "three" is heard, and no closing event either. The list can be read
    // directly here: the transport is gone and the queue has run dry.
    EXPECT_THAT(*heard, testing::ElementsAre("opened", "text one"));
  }
}

TEST_F(WebSocketTransportOnLoopback, ATextAfterCloseCompletesWithAnError) {
  test::RendezvousServer server;
  auto transport = net::BeastWebSocketTransport::make(queue);
  const RendezvousKeys keys(Bytes(32, 1));
  std::promise<void> opened;
  const auto id = transport->open(
      {server.socketURL() + "v1/r/" + keys.roomID + "/host", RendezvousPolicy::hostHeaders(keys)},
      [&opened](auto, const net::WebSocketEvent& event) {
        if (std::holds_alternative<net::WebSocketEvent::Opened>(event.value)) opened.set_value();
      });
  ASSERT_EQ(opened.get_future().wait_for(kRealLimit), std::future_status::ready);
  transport->close(id, 1000);
  std::promise<std::optional<net::WebSocketSendError>> sent;
  // The completion still runs for a text that can no longer go out, and it carries an error, so a
  // caller waiting for it is not left hanging.
  transport->sendText(id, "late", [&sent](const auto& error) { sent.set_value(error); });
  auto result = sent.get_future();
  ASSERT_EQ(result.wait_for(kRealLimit), std::future_status::ready);
  EXPECT_TRUE(result.get().has_value());
  // The late text must not disturb the closing: the server still receives code 1000.
  ASSERT_TRUE(waitFor([&] { return server.hostCloseCodes().size() == 1; }));
  EXPECT_EQ(server.hostCloseCodes().front(), 1000);
  transport.reset();
  queue->sync([] {});
}

}  // namespace
}  // namespace orva
