#include "platform/net/tls_context.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace orva::net {
namespace {

constexpr const char* kCipherSuite = "ECDHE-PSK-CHACHA20-POLY1305";
// Several records per read call instead of a header read and a body read per record.
constexpr std::size_t kReadBufferLength = 64 * 1024;

const TlsContext* contextOf(SSL* ssl) {
  return static_cast<const TlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
}

// Returning 0 makes OpenSSL end the handshake with unknown_psk_identity.
unsigned int serverKey(SSL* ssl, const char* identity, unsigned char* psk, unsigned int maxLength) {
  const PreSharedKey* key = contextOf(ssl)->keyFor(identity);
  if (key == nullptr || key->key.empty() || key->key.size() > maxLength) return 0;
  std::memcpy(psk, key->key.data(), key->key.size());
  return static_cast<unsigned int>(key->key.size());
}

unsigned int offerClientKey(SSL* ssl, const char* /*hint*/, char* identity,
                            unsigned int maxIdentityLength, unsigned char* psk,
                            unsigned int maxLength) {
  const PreSharedKey& key = contextOf(ssl)->clientKey();
  // The identity buffer has room for its terminating zero beyond maxIdentityLength.
  if (key.identity.size() > maxIdentityLength || key.key.empty() || key.key.size() > maxLength) {
    return 0;
  }
  std::memcpy(identity, key.identity.c_str(), key.identity.size() + 1);
  std::memcpy(psk, key.key.data(), key.key.size());
  return static_cast<unsigned int>(key.key.size());
}

// Keeps the first fatal alert of a session, sent or received, for its failure report.
void noteAlert(const SSL* ssl, int where, int value) {
  if ((where & SSL_CB_ALERT) == 0 || (value >> 8) != SSL3_AL_FATAL) return;
  auto* alerts = static_cast<TlsAlertRecord*>(SSL_get_app_data(ssl));
  if (alerts == nullptr || alerts->alert) return;
  alerts->alert = value & 0xff;
  alerts->sent = (where & SSL_CB_WRITE) != 0;
}

// The socket glue: OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE when the
// peer has gone; send(2) with MSG_NOSIGNAL reports EPIPE instead.
struct SocketGlue {
  int socket = -1;
  bool ended = false;
  int lastError = 0;
};

SocketGlue* glueOf(BIO* bio) { return static_cast<SocketGlue*>(BIO_get_data(bio)); }

bool isRetry(int code) { return code == EAGAIN || code == EWOULDBLOCK || code == EINTR; }

int glueWrite(BIO* bio, const char* data, size_t length, size_t* written) {
  BIO_clear_retry_flags(bio);
  SocketGlue* glue = glueOf(bio);
  const ssize_t sent = ::send(glue->socket, data, length, MSG_NOSIGNAL);
  if (sent >= 0) {
    *written = static_cast<size_t>(sent);
    return 1;
  }
  if (isRetry(errno)) {
    BIO_set_retry_write(bio);
  } else {
    glue->lastError = errno;
  }
  return 0;
}

int glueRead(BIO* bio, char* data, size_t length, size_t* readBytes) {
  BIO_clear_retry_flags(bio);
  SocketGlue* glue = glueOf(bio);
  const ssize_t received = ::recv(glue->socket, data, length, 0);
  if (received > 0) {
    *readBytes = static_cast<size_t>(received);
    return 1;
  }
  if (received == 0) {
    glue->ended = true;
  } else if (isRetry(errno)) {
    BIO_set_retry_read(bio);
  } else {
    glue->lastError = errno;
  }
  return 0;
}

long glueControl(BIO* bio, int command, long /*number*/, void* /*pointer*/) {
  switch (command) {
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_EOF: return glueOf(bio)->ended ? 1 : 0;
    default: return 0;
  }
}

int glueDestroy(BIO* bio) {
  delete glueOf(bio);
  BIO_set_data(bio, nullptr);
  return 1;
}

BIO_METHOD* glueMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(
        BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "socket glue");
    if (made == nullptr) return made;
    BIO_meth_set_write_ex(made, glueWrite);
    BIO_meth_set_read_ex(made, glueRead);
    BIO_meth_set_ctrl(made, glueControl);
    BIO_meth_set_destroy(made, glueDestroy);
    return made;
  }();
  return method;
}

}  // namespace

bool TlsContext::attachSocket(ssl_st* session, int socket) {
  BIO_METHOD* method = glueMethod();
  BIO* bio = method == nullptr ? nullptr : BIO_new(method);
  if (bio == nullptr) {
    ERR_clear_error();
    return false;
  }
  BIO_set_data(bio, new SocketGlue{socket});
  BIO_set_init(bio, 1);
  SSL_set_bio(session, bio, bio);
  return true;
}

int TlsContext::socketError(ssl_st* session) {
  BIO* bio = SSL_get_rbio(session);
  const SocketGlue* glue = bio == nullptr ? nullptr : glueOf(bio);
  return glue == nullptr ? 0 : glue->lastError;
}

std::shared_ptr<const TlsContext> TlsContext::makeServer(std::vector<PreSharedKey> keys) {
  std::shared_ptr<TlsContext> context(new TlsContext(std::move(keys)));
  if (!context->configure(true)) return nullptr;
  return context;
}

std::shared_ptr<const TlsContext> TlsContext::makeClient(PreSharedKey key) {
  std::vector<PreSharedKey> keys;
  keys.push_back(std::move(key));
  std::shared_ptr<TlsContext> context(new TlsContext(std::move(keys)));
  if (!context->configure(false)) return nullptr;
  return context;
}

TlsContext::~TlsContext() {
  SSL_CTX_free(context_);
  for (auto& key : keys_) OPENSSL_cleanse(key.key.data(), key.key.size());
}

bool TlsContext::configure(bool server) {
  context_ = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  if (context_ == nullptr) return false;
  SSL_CTX_set_app_data(context_, this);
  const bool configured = SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION) == 1 &&
                          SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION) == 1 &&
                          SSL_CTX_set_cipher_list(context_, kCipherSuite) == 1;
  if (!configured) {
    ERR_clear_error();
    return false;
  }
  // A peer's end of stream without close_notify reads as an end of stream: frames carry their
  // own lengths, so a cut stream shows up as a short frame, never as a shorter message.
  SSL_CTX_set_options(context_, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION |
                                    SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_OFF);
  // Writes go out one record at a time, so a send that has to wait for the socket resumes where
  // it stopped and the caller may keep its buffer where it is.
  SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_read_ahead(context_, 1);
  SSL_CTX_set_default_read_buffer_len(context_, kReadBufferLength);
  SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_info_callback(context_, noteAlert);
  if (server) {
    SSL_CTX_set_psk_server_callback(context_, serverKey);
  } else {
    SSL_CTX_set_psk_client_callback(context_, offerClientKey);
  }
  return true;
}

ssl_st* TlsContext::newSession(TlsAlertRecord* alerts) const {
  SSL* ssl = SSL_new(context_);
  if (ssl == nullptr) {
    ERR_clear_error();
    return nullptr;
  }
  SSL_set_app_data(ssl, alerts);
  return ssl;
}

const PreSharedKey* TlsContext::keyFor(const char* identity) const {
  if (identity == nullptr) return nullptr;
  const std::string_view wanted(identity);
  // The first key of an identity wins, as the key list is ordered by preference.
  const auto found = std::find_if(keys_.begin(), keys_.end(),
                                  [&](const PreSharedKey& key) { return key.identity == wanted; });
  return found == keys_.end() ? nullptr : &*found;
}

NetError TlsContext::failure(const TlsAlertRecord& alerts) {
  const unsigned long first = ERR_get_error();
  ERR_clear_error();
  NetError error;
  error.kind = NetError::Kind::tls;
  NetError::Tls tls;
  tls.alert = alerts.alert;
  tls.alertSent = alerts.sent;
  tls.reason = first == 0 ? 0 : ERR_GET_REASON(first);
  error.code = tls.reason;
  const char* reasonText = first == 0 ? nullptr : ERR_reason_error_string(first);
  error.description = reasonText != nullptr ? reasonText : "tls failed";
  if (alerts.alert) {
    error.description += alerts.sent ? "; sent alert " : "; received alert ";
    error.description += SSL_alert_desc_string_long(*alerts.alert);
  }
  error.tls = tls;
  return error;
}

}  // namespace orva::net
