/*
 * Drives one ngtcp2 connection, as client or server, and presents its single bidirectional stream
 * as ordered sends and receives with a state handler. Packets from the socket go through
 * readPacket into ngtcp2, whose callbacks mostly record what happened in members; afterReading
 * then turns those records into state reports, completed receives and outgoing packets. Sends pass
 * through the gate into a send queue that writePackets empties, paced by ngtcp2 and continued by a
 * timer or by the socket becoming writable. The work belongs to the queue given to start, and
 * outside readers go through onQueue. An end goes through finish, except a cancel before start and
 * the peer's orderly close, which leaves received bytes readable.
 */
#include "platform/net/quic_connection.h"

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/check.h"
#include "platform/crypto/secure_random.h"
#include "platform/net/quic_server_identity.h"
#include "platform/net/quic_tls_session.h"
#include "platform/net/socket_options.h"

namespace orva::net {
namespace {

// Room for the largest packet ngtcp2 writes (it finds the path's size up to this itself).
constexpr std::size_t kPacketBuffer = NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE;
// A client resends its first packets when they go unanswered; a connection not yet started keeps
// this many of them for when it is.
constexpr std::size_t kPacketsHeldBeforeStart = 16;
// Separate sends that go into one packet at most.
constexpr std::size_t kPiecesPerPacket = 16;
// The session is one stream: the client may open one, the server none.
constexpr std::uint64_t kServerStreamsForClient = 1;
// How many probe timeouts a connection that ended keeps its ids known (RFC 9000, 10.2).
constexpr std::uint64_t kLingeringProbeTimeouts = 3;

// The text carries the configured idle time, so a limit of 30 seconds reads "nothing heard for
// 30000 ms".
NetError timeoutError(std::chrono::milliseconds idle) {
  NetError error;
  error.kind = NetError::Kind::timedOut;
  error.code = ETIMEDOUT;
  error.description = "nothing heard for " + std::to_string(idle.count()) + " ms";
  return error;
}

// Sends that an orderly close by the peer cuts off fail with this; a receive waiting at that
// moment gets what arrived or the end of the stream instead.
NetError peerClosedError() {
  NetError error = systemError(ECONNRESET);
  error.description = "the peer closed the connection";
  return error;
}

// The tls part is present but empty: the failure is a TLS one, yet no alert went either way.
NetError setupError(std::string description) {
  NetError error;
  error.kind = NetError::Kind::tls;
  error.description = std::move(description);
  error.tls = NetError::Tls{};
  return error;
}

// An alert of 0 is left unset rather than stored. `sent` tells the direction: true when this end
// raised the alert, false when it came in the peer's close.
NetError tlsError(std::uint8_t alert, bool sent, std::string description) {
  NetError error;
  error.kind = NetError::Kind::tls;
  error.description = std::move(description);
  error.tls = NetError::Tls{};
  if (alert != 0) error.tls->alert = alert;
  error.tls->alertSent = sent;
  return error;
}

NetError libraryError(int code) {
  NetError error = systemError(EPROTO);
  error.description = std::string("quic: ") + ngtcp2_strerror(code);
  return error;
}

// What the peer's CONNECTION_CLOSE says, when it says more than "done".
NetError peerCloseError(const ngtcp2_connection_close_error& close) {
  // QUIC puts a TLS alert in the low byte of a range of transport codes. A code of 0x0128 masked
  // with 0xff00 gives 0x0100, which is NGTCP2_CRYPTO_ERROR, and its low byte 0x28 is alert 40.
  constexpr std::uint64_t kCryptoErrorMask = 0xff00;
  if (close.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT &&
      (close.error_code & kCryptoErrorMask) == NGTCP2_CRYPTO_ERROR) {
    const auto alert = static_cast<std::uint8_t>(close.error_code & 0xff);
    return tlsError(alert, false,
                    "the peer ended the handshake with alert " + std::to_string(alert));
  }
  NetError error = systemError(ECONNRESET);
  const bool application = close.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION;
  error.description = std::string("the peer closed the connection with ") +
                      (application ? "application" : "transport") + " error " +
                      std::to_string(close.error_code);
  return error;
}

// Serves both directions: a reset of the peer's sending side and its request that this end stop
// sending.
NetError streamResetError(std::uint64_t code) {
  NetError error = systemError(ECONNRESET);
  error.description = "the peer gave up the stream (error " + std::to_string(code) + ")";
  return error;
}

// The bytes are copied into the cid's own fixed array, so a temporary may be passed, but the
// length must not exceed NGTCP2_MAX_CIDLEN.
ngtcp2_cid cidOf(ByteView bytes) {
  ngtcp2_cid cid{};
  ngtcp2_cid_init(&cid, bytes.data(), bytes.size());
  return cid;
}

Bytes bytesOf(const ngtcp2_cid& cid) { return Bytes(cid.data, cid.data + cid.datalen); }

// ngtcp2 keeps the addresses it is given for the length of the call only.
struct PathOf {
  sockaddr_in local;
  sockaddr_in remote;
  ngtcp2_path path;

  PathOf(const sockaddr_in& localAddress, const sockaddr_in& remoteAddress)
      : local(localAddress), remote(remoteAddress) {
    // The path points at this object's own members, which is why it cannot be copied: a copy's
    // path would still point into the original.
    path.local = {reinterpret_cast<ngtcp2_sockaddr*>(&local), sizeof local};
    path.remote = {reinterpret_cast<ngtcp2_sockaddr*>(&remote), sizeof remote};
    path.user_data = nullptr;
  }
  PathOf(const PathOf&) = delete;
  PathOf& operator=(const PathOf&) = delete;
};

// Limits describe what the peer may do towards this end, so only the server grants a bidirectional
// stream and neither side grants unidirectional ones. ngtcp2 counts time in nanoseconds: an idle
// timeout of 30000 ms becomes 30,000,000,000. Zero means this end sets no idle limit.
ngtcp2_transport_params transportParametersOf(const QuicParameters& parameters, bool server) {
  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  params.initial_max_data = parameters.initialMaxData;
  params.initial_max_stream_data_bidi_local = parameters.initialMaxStreamDataBidiLocal;
  params.initial_max_stream_data_bidi_remote = parameters.initialMaxStreamDataBidiRemote;
  params.initial_max_stream_data_uni = parameters.initialMaxStreamDataUni;
  params.initial_max_streams_bidi = server ? kServerStreamsForClient : 0;
  params.initial_max_streams_uni = 0;
  params.max_idle_timeout =
      static_cast<std::uint64_t>(parameters.idleTimeout.count()) * NGTCP2_MILLISECONDS;
  return params;
}

// The starting time must come from the same clock as every later timestamp given to this
// connection, since ngtcp2 measures its timeouts from it.
ngtcp2_settings settingsAt(std::uint64_t timestamp) {
  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = timestamp;
  return settings;
}

// The packet that closes the connection with `close`, or nothing when none can be written (the
// connection is closing or draining already).
Bytes closingPacket(ngtcp2_conn* connection, const ngtcp2_connection_close_error& close,
                    std::uint64_t timestamp) {
  ngtcp2_path_storage storage;
  ngtcp2_path_storage_zero(&storage);
  ngtcp2_pkt_info info{};
  Bytes packet(kPacketBuffer);
  const ngtcp2_ssize written = ngtcp2_conn_write_connection_close(
      connection, &storage.path, &info, packet.data(), packet.size(), &close, timestamp);
  // Zero and the negative error codes both become an empty packet, which finish takes as having
  // nothing to send.
  if (written <= 0) return {};
  packet.resize(static_cast<std::size_t>(written));
  return packet;
}

// The copy is bounded by the smaller of the two sizes; a shorter source leaves the rest of the
// result zero.
sockaddr_in addressIn(const ngtcp2_addr& address) {
  sockaddr_in result{};
  std::memcpy(&result, address.addr, std::min<std::size_t>(address.addrlen, sizeof result));
  return result;
}

}  // namespace

// ---- ngtcp2's callbacks ----

struct QuicConnection::Callbacks {
  // `user` is the `this` given to ngtcp2 when the connection was made. It stays valid for each
  // callback because the destructor deletes the ngtcp2 connection before the object goes.
  static QuicConnection& of(void* user) { return *static_cast<QuicConnection*>(user); }

  static void random(std::uint8_t* destination, std::size_t length, const ngtcp2_rand_ctx*) {
    SecureRandom::fill({destination, length});
  }

  // ngtcp2 chooses the length and announces the id to the peer after this returns. The route is
  // set up here because the peer may address packets to the id as soon as it learns of it.
  static int newConnectionID(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t length,
                             void* user) {
    SecureRandom::fill({cid->data, length});
    cid->datalen = length;
    SecureRandom::fill({token, NGTCP2_STATELESS_RESET_TOKENLEN});
    of(user).routeID({cid->data, length});
    return 0;
  }

  // The id leaves both the socket's routes and routedIDs_; left in the list, it would be made to
  // linger or be unrouted again when the connection ends.
  static int retiredConnectionID(ngtcp2_conn*, const ngtcp2_cid* cid, void* user) {
    QuicConnection& self = of(user);
    const Bytes id = bytesOf(*cid);
    self.socket_->unroute(id);
    std::erase(self.routedIDs_, id);
    return 0;
  }

  // Just a flag, because this runs inside an ngtcp2 call. afterReading moves the gate to ready and
  // calls the owner once the library has returned.
  static int handshakeCompleted(ngtcp2_conn*, void* user) {
    of(user).handshakeCompleted_ = true;
    return 0;
  }

  // A negative streamID_ means there is no stream yet. The server adopts the first bidirectional
  // stream the client opens and keeps it for the life of the connection.
  static int streamOpened(ngtcp2_conn*, std::int64_t stream, void* user) {
    QuicConnection& self = of(user);
    if (self.role_ == Role::server && self.streamID_ < 0 && ngtcp2_is_bidi_stream(stream)) {
      self.streamID_ = stream;
    }
    return 0;
  }

  // The client may open its stream once the server's limits are known. If opening fails here the
  // id stays negative, and becomeReady tries again.
  static int streamsAllowed(ngtcp2_conn* connection, std::uint64_t, void* user) {
    QuicConnection& self = of(user);
    if (self.role_ == Role::client && self.streamID_ < 0) {
      ngtcp2_conn_open_bidi_stream(connection, &self.streamID_, nullptr);
    }
    return 0;
  }

  // Arriving bytes are stored without giving flow-control credit back; giveCredit does that as the
  // owner reads. The end mark may come with an empty piece, so it is looked at whatever the
  // length.
  static int streamData(ngtcp2_conn*, std::uint32_t flags, std::int64_t stream, std::uint64_t,
                        const std::uint8_t* data, std::size_t length, void* user, void*) {
    QuicConnection& self = of(user);
    if (stream != self.streamID_) return 0;
    self.received_.append({data, length});
    if ((flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0) self.peerEnded_ = true;
    return 0;
  }

  // ngtcp2 refers to stream bytes in place and may need them again for a retransmission, so the
  // send queue has to hold them until they are reported here.
  static int streamDataAcknowledged(ngtcp2_conn*, std::int64_t stream, std::uint64_t offset,
                                    std::uint64_t length, void* user, void*) {
    QuicConnection& self = of(user);
    if (stream == self.streamID_) self.sends_.acknowledged(offset, length);
    return 0;
  }

  // The first failure is kept and later ones are ignored. Nothing ends inside the callback:
  // afterReading sees peerFailure_ and finishes the whole connection, as the stream is all it
  // carries.
  static int streamReset(ngtcp2_conn*, std::int64_t stream, std::uint64_t, std::uint64_t code,
                         void* user, void*) {
    QuicConnection& self = of(user);
    if (stream == self.streamID_ && !self.peerFailure_) self.peerFailure_ = streamResetError(code);
    return 0;
  }

  // With one stream, a peer that no longer wants its bytes is treated as one that gave the stream
  // up. The zero stands in the final-size position, which streamReset does not read.
  static int stopSending(ngtcp2_conn*, std::int64_t stream, std::uint64_t code, void* user, void*) {
    return streamReset(nullptr, stream, 0, code, user, nullptr);
  }

  // The peer raised the stream's limit, so stream bytes may be offered again; the write follows
  // from afterReading once the packet has been read.
  static int streamCredit(ngtcp2_conn*, std::int64_t, std::uint64_t, void* user, void*) {
    of(user).streamBlocked_ = false;
    return 0;
  }

  // Callbacks both roles need: ngtcp2's crypto helpers handle keys and packet protection, the
  // members above handle ids and the stream. Zero initialisation leaves the remaining entries
  // null, which ngtcp2 takes as not provided.
  static ngtcp2_callbacks common() {
    ngtcp2_callbacks callbacks{};
    callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    callbacks.rand = random;
    callbacks.get_new_connection_id = newConnectionID;
    callbacks.remove_connection_id = retiredConnectionID;
    callbacks.handshake_completed = handshakeCompleted;
    callbacks.stream_open = streamOpened;
    callbacks.recv_stream_data = streamData;
    callbacks.acked_stream_data_offset = streamDataAcknowledged;
    callbacks.stream_reset = streamReset;
    callbacks.stream_stop_sending = stopSending;
    callbacks.extend_max_stream_data = streamCredit;
    return callbacks;
  }

  // The server derives its first keys from the id in the client's opening packet, which this
  // helper does.
  static ngtcp2_callbacks server() {
    ngtcp2_callbacks callbacks = common();
    callbacks.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    return callbacks;
  }

  // The client's first helper installs the initial keys and starts the TLS handshake; the second
  // renews those keys when the server answers with a Retry.
  static ngtcp2_callbacks client() {
    ngtcp2_callbacks callbacks = common();
    callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
    callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
    callbacks.extend_max_local_streams_bidi = streamsAllowed;
    return callbacks;
  }
};

// ---- Making ----

std::shared_ptr<QuicConnection> QuicConnection::accepted(
    std::shared_ptr<QuicSocket> socket, std::shared_ptr<const QuicServerIdentity> identity,
    const QuicParameters& parameters, ByteView firstPacket, const sockaddr_in& from) {
  // A datagram ngtcp2 does not accept as the start of a connection gives a null result. Otherwise
  // no ngtcp2 connection is made yet: the ids, the version and a copy of the packet wait for
  // begin, so the owner can set up the connection before it answers.
  ngtcp2_pkt_hd header{};
  if (ngtcp2_accept(&header, firstPacket.data(), firstPacket.size()) != 0) return nullptr;
  std::shared_ptr<QuicConnection> connection(new QuicConnection(Role::server, parameters));
  connection->identity_ = std::move(identity);
  connection->socket_ = std::move(socket);
  connection->peer_ = from;
  connection->remote_ = QuicSocket::endpointOf(from);
  connection->clientHello_ =
      ClientHello{bytesOf(header.dcid), bytesOf(header.scid), header.version};
  // The view does not own its bytes, so they are copied. begin replays them once the ngtcp2
  // connection exists.
  connection->heldPackets_.emplace_back(firstPacket.begin(), firstPacket.end());
  // Resent first packets name the same id: they must reach this connection, not open another.
  connection->routeID(connection->clientHello_->originalDestination);
  return connection;
}

// Just records the target. The address is parsed and the socket opened in openClient, so those
// failures arrive as state reports after start and not from here.
std::shared_ptr<QuicConnection> QuicConnection::connect(Endpoint endpoint,
                                                        QuicParameters parameters,
                                                        Bytes pinnedServerKey) {
  std::shared_ptr<QuicConnection> connection(
      new QuicConnection(Role::client, std::move(parameters)));
  connection->remote_ = std::move(endpoint);
  connection->pinnedServerKey_ = std::move(pinnedServerKey);
  return connection;
}

// packet_ is one buffer reused by every write, which is why a packet the socket refuses has to be
// copied out of it.
QuicConnection::QuicConnection(Role role, QuicParameters parameters)
    : role_(role), parameters_(std::move(parameters)), packet_(kPacketBuffer) {}

// Ids are still listed here when the connection is dropped without having ended, since retireIDs
// empties the list. The pending timer holds a weak pointer, so it does not keep this object alive.
QuicConnection::~QuicConnection() {
  if (timer_) timer_->cancel();
  if (socket_ && !routedIDs_.empty()) {
    // The routes lead nowhere now; the socket's queue drops them unless a newer connection has
    // taken one over meanwhile.
    socket_->queue()->async([socket = socket_, ids = std::move(routedIDs_)] {
      for (const auto& id : ids) socket->unrouteIfGone(id);
    });
  }
  if (connection_ != nullptr) ngtcp2_conn_del(connection_);
}

void QuicConnection::start(SerialQueueRef queue) {
  gate_.start(std::move(queue), [self = shared_from_this()] { self->begin(); });
}

// Runs on the connection's queue. The state is reported before a receive made early is taken up,
// and that receive is registered before any packet is read, so the first bytes can complete it.
// For a client, the closing afterReading is what sends the first handshake packet.
void QuicConnection::begin() {
  queue_ = gate_.queue();
  if (gate_.state() == ConnectionState::cancelled) {
    endCancelledBeforeStart();
    return;
  }
  gate_.setState(ConnectionState::preparing);
  report(ConnectionState::preparing, std::nullopt);
  if (auto early = gate_.takeEarlyReceive()) beginReceive(std::move(*early));
  if (finished()) return;
  if (!(role_ == Role::server ? openServer() : openClient())) return;
  if (role_ == Role::server) {
    // The list is emptied before the packets are read, so each is read once. Replies wait for the
    // single afterReading below and can share packets.
    auto held = std::exchange(heldPackets_, {});
    for (const auto& packet : held) {
      if (finished()) return;
      readPacket(packet, peer_);
    }
  }
  afterReading();
}

// Each side names the other by the id that side chose: packets to the client carry its source id,
// while `own` is what the client will use from now on. The socket and the connection must share
// one queue, because neither takes a lock here.
bool QuicConnection::openServer() {
  check(socket_->queue() == queue_, "a connection a listener took in runs on the listener's queue");
  const Bytes own = SecureRandom::bytes(kQuicConnectionIDLength);
  const ngtcp2_cid client = cidOf(clientHello_->clientSource);
  const ngtcp2_cid source = cidOf(own);
  ngtcp2_transport_params params = transportParametersOf(parameters_, true);
  // The client compares this with the id it put in its very first packet and refuses the handshake
  // if they differ, so it must be the original destination and not the new id.
  params.original_dcid = cidOf(clientHello_->originalDestination);
  params.stateless_reset_token_present = 1;
  SecureRandom::fill(params.stateless_reset_token);
  const ngtcp2_settings settings = settingsAt(now());
  const ngtcp2_callbacks callbacks = Callbacks::server();
  PathOf path(socket_->localAddress(), peer_);
  const int made =
      ngtcp2_conn_server_new(&connection_, &client, &source, &path.path, clientHello_->version,
                             &callbacks, &settings, &params, nullptr, this);
  return adoptConnection(made, own);
}

// Takes what ngtcp2 made: the connection's own id now leads here, and TLS runs inside it.
bool QuicConnection::adoptConnection(int made, ByteView ownID) {
  // connection_ is put back to null so that finish and the destructor do not use a connection that
  // was not made.
  if (made != 0) {
    connection_ = nullptr;
    finish(ConnectionState::failed, libraryError(made));
    return false;
  }
  routeID(ownID);
  return makeTlsSession();
}

// Each step that fails ends the connection through finish and returns false, which stops begin.
// The first destination id is random because the server has not named one yet; the server's reply
// brings its own.
bool QuicConnection::openClient() {
  const auto server = QuicSocket::addressOf(*remote_);
  if (!server) {
    NetError notAnAddress = systemError(EINVAL);
    notAnAddress.description = "not an IPv4 address: " + remote_->host;
    finish(ConnectionState::failed, notAnAddress);
    return false;
  }
  auto opened = QuicSocket::open(queue_, 0, parameters_.interactiveVideo);
  if (auto* error = std::get_if<NetError>(&opened)) {
    finish(ConnectionState::failed, *error);
    return false;
  }
  socket_ = std::get<std::shared_ptr<QuicSocket>>(std::move(opened));
  peer_ = *server;
  const Bytes own = SecureRandom::bytes(kQuicConnectionIDLength);
  const ngtcp2_cid destination = cidOf(SecureRandom::bytes(kQuicConnectionIDLength));
  const ngtcp2_cid source = cidOf(own);
  const ngtcp2_transport_params params = transportParametersOf(parameters_, false);
  const ngtcp2_settings settings = settingsAt(now());
  const ngtcp2_callbacks callbacks = Callbacks::client();
  PathOf path(socket_->localAddress(), peer_);
  const int made =
      ngtcp2_conn_client_new(&connection_, &destination, &source, &path.path, NGTCP2_PROTO_VER_V1,
                             &callbacks, &settings, &params, nullptr, this);
  if (!adoptConnection(made, own)) return false;
  // Reading starts last: by now the own id is routed and TLS is attached, so a reply finds
  // everything in place.
  socket_->startReading();
  return true;
}

// The crypto helpers reach the ngtcp2 connection through the reference, which reads connection_
// when asked. The TLS handle must be set on the connection before the first packet is read or
// written, as the handshake runs through it.
bool QuicConnection::makeTlsSession() {
  ngtcp2_crypto_conn_ref reference{};
  reference.get_conn = [](ngtcp2_crypto_conn_ref* ref) {
    return static_cast<QuicConnection*>(ref->user_data)->connection_;
  };
  reference.user_data = this;
  tls_ =
      role_ == Role::server
          ? QuicTlsSession::server(identity_, parameters_.applicationProtocols, reference)
          : QuicTlsSession::client(parameters_.applicationProtocols, pinnedServerKey_, reference);
  if (!tls_) {
    finish(ConnectionState::failed, setupError("tls session refused"));
    return false;
  }
  ngtcp2_conn_set_tls_native_handle(connection_, tls_->native());
  return true;
}

// ---- Reading ----

void QuicConnection::packetArrived(ByteView packet, const sockaddr_in& from) {
  // Until start there is nothing to read packets with, so they are copied and held. accepted has
  // already stored one, which leaves room for 15 more; further ones are dropped, and the client's
  // resending makes up for them.
  if (gate_.state() == ConnectionState::setup) {
    if (heldPackets_.size() < kPacketsHeldBeforeStart)
      heldPackets_.emplace_back(packet.begin(), packet.end());
    return;
  }
  readPacket(packet, from);
}

// Packets are read one by one, but what follows from them is done here for the batch, so one reply
// can acknowledge several. Before start there is nothing to follow up.
void QuicConnection::packetsRead() {
  if (gate_.state() != ConnectionState::setup) afterReading();
}

// The outcome decides how the connection ends: a close from the peer goes to closeByPeer, a
// connection ngtcp2 wants dropped ends without a packet, and any other error is told to the peer.
// Packets that come after the peer's close or after the end are ignored.
void QuicConnection::readPacket(ByteView packet, const sockaddr_in& from) {
  if (finished() || connection_ == nullptr || peerClosed_) return;
  PathOf path(socket_->localAddress(), from);
  const ngtcp2_pkt_info info{};
  const int result =
      ngtcp2_conn_read_pkt(connection_, &path.path, &info, packet.data(), packet.size(), now());
  if (result == 0) return;
  if (result == NGTCP2_ERR_DRAINING) {
    closeByPeer();
  } else if (result == NGTCP2_ERR_DROP_CONN) {
    finish(ConnectionState::failed, libraryError(result));
  } else {
    closeWithError(result);
  }
}

// The order matters. Ready is reported before stream data is handed out, a peer's reset outranks
// data still waiting, and receives come before the write so that the credit they free leaves in
// the same packets. finished() is asked again because the steps between can run the owner's
// handlers.
void QuicConnection::afterReading() {
  if (finished()) return;
  if (handshakeCompleted_ && gate_.state() == ConnectionState::preparing) becomeReady();
  if (finished()) return;
  if (peerFailure_ && !peerClosed_) {
    const NetError failure = *peerFailure_;
    finish(ConnectionState::failed, failure, goodbye());
    return;
  }
  completeReceiveIfPossible();
  if (finished()) return;
  writePackets();
}

// The gate turns ready before the owner hears of it, and the owner hears of it before waiting
// sends are written, so no send completes ahead of the ready report.
void QuicConnection::becomeReady() {
  if (role_ == Role::client && streamID_ < 0) {
    ngtcp2_conn_open_bidi_stream(connection_, &streamID_, nullptr);
  }
  // Sends made before take their turn here, whatever the gate says of the turn.
  (void)gate_.becomeReady();
  report(ConnectionState::ready, std::nullopt);
  if (!finished()) takeSends();
}

// ---- Receiving ----

void QuicConnection::receive(std::size_t length, ReceiveCompletion completion) {
  gate_.receive({length, std::move(completion)}, [self = shared_from_this()](Incoming incoming) {
    self->beginReceive(std::move(incoming));
    if (!self->finished()) self->writePackets();  // the credit given back goes out
  });
}

// At most one receive may be pending. After the end it fails at once with the reason for the end,
// and a receive of zero bytes completes at once with empty content, without waiting for data.
void QuicConnection::beginReceive(Incoming incoming) {
  check(!incoming_, "one receive at a time");
  if (finished()) {
    incoming.completion(std::nullopt, endError());
    return;
  }
  if (incoming.length == 0) {
    incoming.completion(Bytes{}, std::nullopt);
    return;
  }
  incoming_ = std::move(incoming);
  completeReceiveIfPossible();
}

// A receive completes with exactly the length asked for, or with less once the peer has ended.
// With 40 bytes in store and 100 wanted it waits; after the end mark it gets the 40, and the next
// receive gets no content and no error, meaning the end of the stream.
void QuicConnection::completeReceiveIfPossible() {
  giveCredit();
  if (!incoming_) return;
  const std::size_t available = received_.size();
  if (available < incoming_->length && !peerEnded_) return;
  // Moved out before the completion runs, so that the completion can begin the next receive
  // without tripping the check for one at a time.
  Incoming done = std::move(*incoming_);
  incoming_.reset();
  std::optional<Bytes> content;
  const std::size_t count = std::min(available, done.length);
  if (count > 0) {
    content = received_.take(count);
    taken_ += count;
  }
  done.completion(std::move(content), std::nullopt);
}

// The peer may send more once the owner takes bytes, and no sooner: a peer is held back while
// nobody reads. Bytes a pending receive is waiting for count as taken, so a receive larger than
// the window still fills.
void QuicConnection::giveCredit() {
  if (connection_ == nullptr || peerClosed_ || streamID_ < 0) return;
  // These are totals since the start of the stream. With 1000 taken and credited, 200 in store and
  // 500 wanted, wanted is 1500 and arrived 1200, so 200 more is credited. When the other 300
  // arrive both totals are 1500 and those 300 follow. Capping at what arrived keeps the window
  // from growing past its initial size.
  const std::uint64_t wanted = taken_ + (incoming_ ? incoming_->length : 0);
  const std::uint64_t arrived = taken_ + received_.size();
  const std::uint64_t due = std::min(wanted, arrived);
  if (due <= credited_) return;
  // Stream bytes count against the stream's limit and the connection's, so both move by the same
  // amount; raising one alone would leave the peer stuck at the other.
  ngtcp2_conn_extend_max_stream_offset(connection_, streamID_, due - credited_);
  ngtcp2_conn_extend_max_offset(connection_, due - credited_);
  credited_ = due;
}

// ---- Sending ----

// One made before the connection is ready waits for it.
void QuicConnection::send(SendBuffer bytes, SendCompletion completion) {
  gate_.send({std::move(bytes), std::move(completion)}, [self = shared_from_this()] {
    if (self->finished()) return;
    self->takeSends();
  });
}

// The gate hands over sends when it is their turn, and nothing otherwise. They enter the queue in
// the order they were made, which is their order on the stream.
void QuicConnection::takeSends() {
  auto taken = gate_.takeAll();
  if (!taken) return;
  for (auto& [bytes, completion] : *taken) sends_.push(std::move(bytes), std::move(completion));
  auto done = sends_.wrote(0);  // empty sends complete at once
  completeSends(done);
  if (!finished()) writePackets();
}

void QuicConnection::writePackets() {
  if (finished() || connection_ == nullptr || peerClosed_) return;
  // ngtcp2 already counts this packet as sent, so it goes out before any new one is written. If
  // the socket is still full, the wait for it is renewed and nothing else is produced.
  if (blockedPacket_) {
    if (socket_->sendPacket(blockedPacket_->first, blockedPacket_->second) ==
        QuicSocket::SendResult::wouldBlock) {
      socket_->whenWritable(weak_from_this());
      return;
    }
    blockedPacket_.reset();
  }
  const std::uint64_t timestamp = now();
  // The quantum is how many bytes one burst may hold. With 12000 and packets of 1200, the loop
  // stops after the tenth packet.
  const std::size_t quantum = ngtcp2_conn_get_send_quantum(connection_);
  std::size_t sent = 0;
  std::vector<QuicSendQueue::Completion> done;
  ngtcp2_path_storage storage;
  ngtcp2_path_storage_zero(&storage);
  ngtcp2_pkt_info info{};
  streamBlocked_ = false;
  while (true) {
    std::array<ByteView, kPiecesPerPacket> pieces;
    std::array<ngtcp2_vec, kPiecesPerPacket> vectors{};
    std::size_t count = 0;
    // Stream -1 asks for a packet without stream data, which still carries acknowledgements,
    // credit, handshake data and probes.
    std::int64_t stream = -1;
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_NONE;
    if (streamID_ >= 0 && !streamBlocked_) {
      count = sends_.unwritten(pieces);
      for (std::size_t i = 0; i < count; ++i) {
        // ngtcp2_vec has no const form; the library only reads these bytes.
        vectors[i] = {const_cast<std::uint8_t*>(pieces[i].data()), pieces[i].size()};
      }
      if (count > 0) {
        stream = streamID_;
        // With this flag ngtcp2 may keep the packet open and answer NGTCP2_ERR_WRITE_MORE, so that
        // later pieces join it. When the queue has no more, the next turn passes stream -1, which
        // closes the packet and returns its size.
        flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
      }
    }
    ngtcp2_ssize consumed = -1;
    const ngtcp2_ssize written =
        ngtcp2_conn_writev_stream(connection_, &storage.path, &info, packet_.data(), packet_.size(),
                                  &consumed, flags, stream, vectors.data(), count, timestamp);
    // Counted before the result is looked at, because bytes can be taken into a packet that is
    // still open. Skipping this on NGTCP2_ERR_WRITE_MORE would offer the same bytes again.
    if (consumed > 0) {
      auto wholly = sends_.wrote(static_cast<std::size_t>(consumed));
      std::move(wholly.begin(), wholly.end(), std::back_inserter(done));
    }
    if (written == NGTCP2_ERR_WRITE_MORE) continue;
    if (written == NGTCP2_ERR_STREAM_DATA_BLOCKED || written == NGTCP2_ERR_STREAM_SHUT_WR ||
        written == NGTCP2_ERR_STREAM_NOT_FOUND) {
      // The packet is finished without stream data: acknowledgements and credit still go out.
      streamBlocked_ = true;
      continue;
    }
    if (written < 0) {
      // Sends already taken whole have left the send queue, so finish could not reach their
      // completions; they are called first. One of them may end the connection, hence the second
      // look.
      completeSends(done);
      if (!finished()) closeWithError(static_cast<int>(written));
      return;
    }
    if (written == 0) break;  // nothing to send, or the congestion window is full
    const sockaddr_in to = addressIn(storage.path.remote);
    const ByteView packet(packet_.data(), static_cast<std::size_t>(written));
    if (socket_->sendPacket(to, packet) == QuicSocket::SendResult::wouldBlock) {
      // The packet is copied because packet_ is overwritten by the next write, and ngtcp2 will not
      // produce this one again.
      blockedPacket_.emplace(to, Bytes(packet.begin(), packet.end()));
      socket_->whenWritable(weak_from_this());
      break;
    }
    sent += static_cast<std::size_t>(written);
    if (sent >= quantum) break;  // paced: the timer brings the next burst
  }
  // Told once per burst, this sets when ngtcp2 allows the next one, so it must come before
  // armTimer reads the expiry. Completions run last because they are the owner's code and may send
  // again, which enters writePackets anew.
  ngtcp2_conn_update_pkt_tx_time(connection_, timestamp);
  armTimer();
  completeSends(done);
}

// Success means the bytes were taken into packets, not that the peer has acknowledged them.
void QuicConnection::completeSends(std::vector<QuicSendQueue::Completion>& done) {
  for (auto& completion : done) completion(std::nullopt);
  done.clear();
}

void QuicConnection::socketWritable() { writePackets(); }

// ---- Time ----

std::uint64_t QuicConnection::now() const {
  // All timestamps given to ngtcp2 come from here. It counts in nanoseconds and needs a clock that
  // does not run backwards, which rules out the time of day.
  return static_cast<std::uint64_t>(queue_->clock().uptime().time_since_epoch().count());
}

void QuicConnection::armTimer() {
  if (finished() || connection_ == nullptr) return;
  const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(connection_);
  // The largest value is ngtcp2's way of saying that no timeout is pending.
  if (expiry == UINT64_MAX) {
    if (timer_) timer_->cancel();
    timer_.reset();
    return;
  }
  // An earlier timer stays: when it fires it looks again.
  if (timer_ && timerDeadline_ <= expiry) return;
  // Reached when the new expiry is earlier. With a timer set for 500, an expiry of 800 leaves it
  // alone, while one of 300 replaces it.
  if (timer_) timer_->cancel();
  timerDeadline_ = expiry;
  const std::uint64_t current = now();
  // An expiry already past gives a delay of zero; the bare unsigned subtraction would wrap to an
  // enormous one.
  const Duration delay(expiry > current ? expiry - current : 0);
  timer_ = queue_->asyncAfter(delay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->timerFired();
  });
}

void QuicConnection::timerFired() {
  // Cleared first: armTimer would otherwise take the fired timer for one still pending and not set
  // another.
  timer_.reset();
  if (finished() || connection_ == nullptr || peerClosed_) return;
  const int result = ngtcp2_conn_handle_expiry(connection_, now());
  if (result == NGTCP2_ERR_IDLE_CLOSE || result == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
    // Silence ends a connection without a word: the peer is gone or will find out the same way.
    finish(ConnectionState::failed, timeoutError(parameters_.idleTimeout));
    return;
  }
  if (result != 0) {
    closeWithError(result);
    return;
  }
  // Sends what the expiry made due, such as a probe or a paced burst, and arms the timer again. A
  // timer that fired before the current expiry also gets its new deadline this way.
  writePackets();
}

// ---- Ending ----

void QuicConnection::cancel() {
  // The function passed in makes the ids of an unstarted server connection linger, with an empty
  // close so that late packets are dropped; a client has no socket before start. The ids are
  // copied because begin clears the list later. Once started, the end is carried out on the queue.
  const auto step = gate_.cancel([this] {
    if (!socket_) return;
    // Turned away unstarted: the client's resent first packets must not open it again.
    socket_->queue()->async(
        [socket = socket_, ids = routedIDs_, peer = peer_, period = parameters_.idleTimeout] {
          socket->linger(ids, {}, peer, period);
        });
  });
  if (step != ConnectionGate::CancelStep::onQueue) return;
  gate_.queue()->async([self = shared_from_this()] {
    if (self->finished()) return;
    // After the peer's own close there is nobody to say goodbye to, and without a connection no
    // packet can be written.
    const bool canSay = self->connection_ != nullptr && !self->peerClosed_;
    self->finish(ConnectionState::cancelled, std::nullopt, canSay ? self->goodbye() : Bytes{});
  });
}

// The application's "done, no error": how this end leaves a connection it ends itself.
Bytes QuicConnection::goodbye() {
  // Code 0 in an application close is what closeByPeer at the other end accepts as an orderly
  // leave once it is ready. connection_ must not be null here; callers see to that.
  ngtcp2_connection_close_error close;
  ngtcp2_connection_close_error_default(&close);
  ngtcp2_connection_close_error_set_application_error(&close, NGTCP2_NO_ERROR, nullptr, 0);
  return closingPacket(connection_, close, now());
}

void QuicConnection::closeWithError(int code) {
  ngtcp2_connection_close_error close;
  ngtcp2_connection_close_error_default(&close);
  NetError failure;
  // A TLS failure is sent as the alert TLS raised, any other error as the transport code ngtcp2
  // maps it to. A refused server key is told apart in the description, since its alert alone would
  // not say so.
  if (code == NGTCP2_ERR_CRYPTO) {
    const std::uint8_t alert = ngtcp2_conn_get_tls_alert(connection_);
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&close, alert, nullptr, 0);
    const bool refusedKey = tls_ && tls_->refusedServerKey();
    failure = tlsError(alert, true,
                       refusedKey ? "the server's certificate does not carry the expected key"
                                  : "the handshake failed with alert " + std::to_string(alert));
  } else {
    ngtcp2_connection_close_error_set_transport_error_liberr(&close, code, nullptr, 0);
    failure = libraryError(code);
  }
  finish(ConnectionState::failed, failure, closingPacket(connection_, close, now()));
}

// The peer sent its close. "No error" on a ready connection is the peer leaving in order: what
// arrived can still be read, then the stream ends, as after a TLS close_notify.
void QuicConnection::closeByPeer() {
  ngtcp2_connection_close_error close;
  ngtcp2_connection_close_error_default(&close);
  ngtcp2_conn_get_connection_close_error(connection_, &close);
  const bool orderly = close.error_code == NGTCP2_NO_ERROR &&
                       (close.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT ||
                        close.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION);
  // Code 0 counts as orderly just on a ready connection; during the handshake it still means that
  // no session came about, so it is a failure.
  if (!orderly || gate_.state() != ConnectionState::ready) {
    finish(ConnectionState::failed, peerCloseError(close));
    return;
  }
  // The gate is not ended here, so the connection stays open for reading until the owner cancels.
  // peerClosed_ stops packets, credit and timers; peerEnded_ lets receives run down to the end of
  // the stream.
  peerClosed_ = true;
  peerEnded_ = true;
  if (timer_) timer_->cancel();
  timer_.reset();
  retireIDs({});
  const NetError failure = peerClosedError();
  auto waiting = gate_.stopSending(failure);
  auto cut = sends_.dropAll();
  // Received bytes are handed over before the cut sends fail, so the owner gets the data ahead of
  // the bad news. Both groups of sends were taken out beforehand, so nothing these completions do
  // can fail one twice.
  completeReceiveIfPossible();
  for (auto& completion : cut) completion(failure);
  ConnectionGate::fail(waiting, failure);
}

void QuicConnection::finish(ConnectionState end, std::optional<NetError> error, Bytes closePacket) {
  // The first end wins: a later failure or cancel changes nothing, and no completion runs twice.
  if (finished()) return;
  if (timer_) timer_->cancel();
  timer_.reset();
  // The gate ends before any owner code runs, so handlers and completions below already find the
  // connection finished. The close packet is sent before it is moved into the lingering entry, and
  // the state is reported before the pending receive and sends fail.
  auto ending = gate_.end(end, std::move(error));
  if (!closePacket.empty()) socket_->sendPacket(peer_, closePacket);
  if (socket_) retireIDs(std::move(closePacket));
  report(ending.end, ending.error);
  if (incoming_) {
    Incoming cut = std::move(*incoming_);
    incoming_.reset();
    cut.completion(std::nullopt, ending.failure);
  }
  auto unsent = sends_.dropAll();
  for (auto& completion : unsent) completion(ending.failure);
  ConnectionGate::fail(ending.unsent, ending.failure);
}

// The ids stay known for a while after the end, so that the peer's late packets are answered with
// the close (or dropped) instead of being taken for a new connection.
void QuicConnection::retireIDs(Bytes closePacket) {
  // An empty list means there is nothing to retire, as when finish follows an orderly close by the
  // peer that has retired the ids already.
  if (routedIDs_.empty()) return;
  Duration period = std::chrono::seconds(1);
  // A probe timeout of 100 ms makes the ids linger for 300 ms. Before ngtcp2 has made a connection
  // there is no estimate, and one second is used.
  if (connection_ != nullptr)
    period = Duration(kLingeringProbeTimeouts * ngtcp2_conn_get_pto(connection_));
  socket_->linger(routedIDs_, std::move(closePacket), peer_, period);
  // The lingering entry looks after the ids from here on; left in the list, they would be unrouted
  // by the destructor.
  routedIDs_.clear();
}

// A cancel before start is reported once there is a queue to report it on; sends and a receive
// made before start fail then.
void QuicConnection::endCancelledBeforeStart() {
  // Same order as in finish: the state first, then the receive, then the sends. Packets held for
  // the start are dropped unread.
  auto ending = gate_.endBeforeStart();
  routedIDs_.clear();  // lingering since the cancel
  heldPackets_.clear();
  report(ConnectionState::cancelled, std::nullopt);
  if (ending.receive) ending.receive->completion(std::nullopt, ending.failure);
  ConnectionGate::fail(ending.unsent, ending.failure);
}

// ---- Plumbing ----

void QuicConnection::routeID(ByteView id) {
  // The socket gets a weak pointer, so a route does not keep the connection alive. The list
  // mirrors the routes, so that the end can retire them. A shared owner must exist already, which
  // is why this is not called from the constructor.
  socket_->route(id, weak_from_this());
  routedIDs_.emplace_back(id.begin(), id.end());
}

bool QuicConnection::finished() const { return gate_.finished(); }

NetError QuicConnection::endError() const { return gate_.endError(); }

void QuicConnection::report(ConnectionState state, const std::optional<NetError>& error) {
  // A copy: the handler may replace or clear itself while it runs.
  const StateHandler handler = stateHandler_;
  if (handler) handler(state, error);
}

template <class Result, class Read>
std::optional<Result> QuicConnection::onQueue(const Read& read) const {
  // Before start there is no queue and hence nothing to read, so the answer is empty.
  const SerialQueueRef queue = gate_.queue();
  if (!queue) return std::nullopt;
  // ngtcp2 and the TLS session are the queue's: reading them elsewhere would race with it.
  if (queue->isCurrent()) return read();
  return queue->sync(read);
}

std::optional<Bytes> QuicConnection::exportKeyingMaterial(std::string_view label,
                                                          std::size_t length) const {
  return onQueue<Bytes>([&]() -> std::optional<Bytes> {
    // Keying material exists once the handshake is complete. Both ends get the same bytes for the
    // same label and length, so they can use them to bind their own exchange to this connection.
    if (!handshakeCompleted_ || !tls_) return std::nullopt;
    return tls_->exportKeyingMaterial(label, length);
  });
}

// The names are from the peer's side: its "bidi remote" limit governs streams this end opens. The
// idle time goes back from nanoseconds to milliseconds, so 30,000,000,000 reads as 30000.
std::optional<QuicTransportValues> QuicConnection::peerTransportValues() const {
  return onQueue<QuicTransportValues>([&]() -> std::optional<QuicTransportValues> {
    if (!handshakeCompleted_ || connection_ == nullptr) return std::nullopt;
    const ngtcp2_transport_params* params = ngtcp2_conn_get_remote_transport_params(connection_);
    if (params == nullptr) return std::nullopt;
    return QuicTransportValues{
        .idleTimeout = std::chrono::milliseconds(params->max_idle_timeout / NGTCP2_MILLISECONDS),
        .initialMaxData = params->initial_max_data,
        .initialMaxStreamDataBidiLocal = params->initial_max_stream_data_bidi_local,
        .initialMaxStreamDataBidiRemote = params->initial_max_stream_data_bidi_remote,
        .initialMaxStreamDataUni = params->initial_max_stream_data_uni,
    };
  });
}

// Empty before start, and also for a client that failed before its socket was opened.
std::optional<std::uint16_t> QuicConnection::localPort() const {
  return onQueue<std::uint16_t>([&]() -> std::optional<std::uint16_t> {
    if (!socket_) return std::nullopt;
    return socket_->port();
  });
}

}  // namespace orva::net
