#include "platform/secrets/secret_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_identity.h"
#include "platform/log/logger.h"
#include "platform/secrets/keychain_status.h"

namespace orva::SecretStore {
namespace {

const Logger kLog(LogCategory::app);

constexpr const char* kContentType = "application/octet-stream";

// ---------------------------------------------------------------------------------------------
// Ownership of what GLib and libsecret hand out.

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectRelease>;

struct ErrorRelease {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorRelease>;

struct ValueRelease {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueRelease>;

struct HashTableRelease {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableRelease>;

// The items a search returned, locked or not.
class ItemList {
 public:
  explicit ItemList(GList* list) : list_(list) {}
  ~ItemList() { g_list_free_full(list_, g_object_unref); }
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;

  bool empty() const { return list_ == nullptr; }

  std::vector<SecretItem*> unlocked() const {
    std::vector<SecretItem*> result;
    for (GList* node = list_; node != nullptr; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      if (!secret_item_get_locked(item)) result.push_back(item);
    }
    return result;
  }

 private:
  GList* list_;
};

// ---------------------------------------------------------------------------------------------
// The time limit. libsecret's synchronous calls would otherwise wait for D-Bus's own 25 s per
// message, or forever on a bus that accepts the connection and never answers. A watcher thread
// cancels the whole operation once the limit has passed; every call of the operation shares the
// cancellable, so the ones after it fail at once.

class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : limit_(limit),
        cancellable_(g_cancellable_new()),
        watcher_([this](std::stop_token finished) { watch(finished); }) {}

  GCancellable* cancellable() const { return cancellable_.get(); }
  bool passed() const { return g_cancellable_is_cancelled(cancellable_.get()); }
  std::chrono::milliseconds limit() const { return limit_; }

 private:
  void watch(std::stop_token finished) {
    std::unique_lock guard(lock_);
    wake_.wait_for(guard, finished, limit_, [] { return false; });
    if (!finished.stop_requested()) g_cancellable_cancel(cancellable_.get());
  }

  std::chrono::milliseconds limit_;
  GObjectPtr<GCancellable> cancellable_;
  std::mutex lock_;
  std::condition_variable_any wake_;
  // Last, so it stops (and is joined) before the members it uses go.
  std::jthread watcher_;
};

// ---------------------------------------------------------------------------------------------
// A Secret Service proxy that never shows the user a prompt. This program runs in the background
// and a dialog from it would come out of nowhere; a locked keyring is reported instead, and the
// caller carries on with what it has (a temporary password, no paired phones).

struct NoPromptService {
  SecretService parent;
};
struct NoPromptServiceClass {
  SecretServiceClass parent;
};

GError* promptRefused() {
  return g_error_new_literal(
      SECRET_ERROR, SECRET_ERROR_IS_LOCKED,
      "the Secret Service asked for a prompt, which this program never shows");
}

GVariant* refusePromptSync(SecretService* /*self*/, SecretPrompt* /*prompt*/,
                           GCancellable* /*cancellable*/, const GVariantType* /*returnType*/,
                           GError** error) {
  g_propagate_error(error, promptRefused());
  return nullptr;
}

void refusePromptAsync(SecretService* self, SecretPrompt* /*prompt*/,
                       const GVariantType* /*returnType*/, GCancellable* cancellable,
                       GAsyncReadyCallback callback, gpointer userData) {
  GTask* task = g_task_new(self, cancellable, callback, userData);
  g_task_return_error(task, promptRefused());
  g_object_unref(task);
}

GVariant* refusePromptFinish(SecretService* /*self*/, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

void initNoPromptServiceClass(gpointer serviceClass, gpointer /*classData*/) {
  auto* methods = static_cast<SecretServiceClass*>(serviceClass);
  methods->prompt_sync = refusePromptSync;
  methods->prompt_async = refusePromptAsync;
  methods->prompt_finish = refusePromptFinish;
}

GType noPromptServiceType() {
  static const GType type = g_type_register_static_simple(
      SECRET_TYPE_SERVICE, "OrvaNoPromptSecretService", sizeof(NoPromptServiceClass),
      initNoPromptServiceClass, sizeof(NoPromptService), nullptr, GTypeFlags{});
  return type;
}

// One proxy (and one encrypted session with the service) for the whole process, opened on first
// use and opened again after a call on it failed, in case the service or the bus went away.
class SharedService {
 public:
  GObjectPtr<SecretService> get(GCancellable* cancellable, ErrorPtr& error) {
    std::lock_guard guard(lock_);
    if (!service_) {
      GError* failure = nullptr;
      SecretService* opened = secret_service_open_sync(
          noPromptServiceType(), nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, &failure);
      if (opened == nullptr) {
        error.reset(failure);
        return nullptr;
      }
      // GLib ends the whole process when a shared bus connection closes; losing the keyring is
      // no reason for that.
      g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(opened)), FALSE);
      service_.reset(opened);
    }
    return GObjectPtr<SecretService>(static_cast<SecretService*>(g_object_ref(service_.get())));
  }

  void forget(SecretService* failed) {
    std::lock_guard guard(lock_);
    if (service_.get() == failed) service_.reset();
  }

 private:
  std::mutex lock_;
  GObjectPtr<SecretService> service_;
};

// Never destroyed: a call may still run on another thread while the process exits.
SharedService& sharedService() {
  static auto* instance = new SharedService();
  return *instance;
}

// ---------------------------------------------------------------------------------------------
// Items and statuses.

const SecretSchema& itemSchema() {
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = kBundleIdentifier.data();
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return schema;
}

AttributesPtr attributesOf(std::string_view service, std::string_view account) {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(table, g_strdup("service"), g_strndup(service.data(), service.size()));
  g_hash_table_insert(table, g_strdup("account"), g_strndup(account.data(), account.size()));
  return AttributesPtr(table);
}

bool isUnreachable(const GError& error) {
  if (error.domain == G_DBUS_ERROR) {
    switch (error.code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_NO_NETWORK:
      case G_DBUS_ERROR_FILE_NOT_FOUND:
      case G_DBUS_ERROR_BAD_ADDRESS:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY: return true;
      default: return false;
    }
  }
  // Errors of the connection itself (no socket, refused, closed, no address, no X11 to
  // autolaunch a bus from). An error the service sent back is G_IO_ERROR_DBUS_ERROR instead.
  return error.domain == G_IO_ERROR && error.code != G_IO_ERROR_DBUS_ERROR;
}

std::int32_t statusOf(const GError* error, const Deadline& deadline) {
  if (deadline.passed()) return KeychainStatus::kNotAvailable;
  if (error == nullptr) return KeychainStatus::kServiceFailed;
  if (error->domain == SECRET_ERROR) {
    if (error->code == SECRET_ERROR_IS_LOCKED) return KeychainStatus::kInteractionNotAllowed;
    if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) return KeychainStatus::kItemNotFound;
    return KeychainStatus::kServiceFailed;
  }
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_AUTH_FAILED)) {
    return KeychainStatus::kAuthFailed;
  }
  if (isUnreachable(*error)) return KeychainStatus::kNotAvailable;
  return KeychainStatus::kServiceFailed;
}

// One operation on the service: its deadline, the proxy it uses and how it reports a failure.
class Operation {
 public:
  Operation(std::string_view name, std::string_view account, std::chrono::milliseconds limit)
      : name_(name), account_(account), deadline_(limit) {}

  GCancellable* cancellable() const { return deadline_.cancellable(); }

  // The proxy, or nothing after the failure has been reported to `status`.
  SecretService* open(std::int32_t& status) {
    ErrorPtr error;
    service_ = sharedService().get(cancellable(), error);
    if (!service_) status = fail(error.get());
    return service_.get();
  }

  // Logs the failure (never the data) and gives its status. The proxy is given up unless the
  // service itself answered, so the next operation starts afresh.
  std::int32_t fail(const GError* error) {
    const std::int32_t status = statusOf(error, deadline_);
    if (status != KeychainStatus::kInteractionNotAllowed &&
        status != KeychainStatus::kItemNotFound && service_) {
      sharedService().forget(service_.get());
    }
    if (deadline_.passed()) {
      kLog.error("keychain {} of \"{}\" failed ({}): no answer within {} ms", name_, account_,
                 status, deadline_.limit().count());
    } else {
      kLog.error("keychain {} of \"{}\" failed ({}): {}", name_, account_, status,
                 error != nullptr ? error->message : "no reason given");
    }
    return status;
  }

  std::int32_t refuse(std::int32_t status, std::string_view reason) {
    kLog.error("keychain {} of \"{}\" failed ({}): {}", name_, account_, status, reason);
    return status;
  }

 private:
  std::string_view name_;
  std::string_view account_;
  Deadline deadline_;
  GObjectPtr<SecretService> service_;
};

std::int32_t updateItems(Operation& operation, const std::vector<SecretItem*>& unlocked,
                         SecretValue* value) {
  GError* raw = nullptr;
  if (!secret_item_set_secret_sync(unlocked.front(), value, operation.cancellable(), &raw)) {
    const ErrorPtr error(raw);
    return operation.fail(error.get());
  }
  // Copies left by another program or an older run would make a later read pick one at random.
  for (std::size_t i = 1; i < unlocked.size(); ++i) {
    if (!secret_item_delete_sync(unlocked[i], operation.cancellable(), &raw)) {
      const ErrorPtr error(raw);
      kLog.error("keychain item copy could not be deleted: {}",
                 error ? error->message : "no reason given");
    }
  }
  return KeychainStatus::kSuccess;
}

std::int32_t createItem(Operation& operation, SecretService* service, GHashTable* attributes,
                        const std::string& label, SecretValue* value) {
  GError* raw = nullptr;
  const GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, operation.cancellable(), &raw));
  if (raw != nullptr) {
    const ErrorPtr error(raw);
    return operation.fail(error.get());
  }
  if (!collection) {
    return operation.refuse(KeychainStatus::kNoDefaultKeychain,
                            "the keyring has no default collection");
  }
  // Creating in a locked collection would ask for a prompt.
  if (secret_collection_get_locked(collection.get())) {
    return operation.refuse(KeychainStatus::kInteractionNotAllowed,
                            "the default collection is locked");
  }
  const GObjectPtr<SecretItem> created(
      secret_item_create_sync(collection.get(), &itemSchema(), attributes, label.c_str(), value,
                              SECRET_ITEM_CREATE_REPLACE, operation.cancellable(), &raw));
  if (!created) {
    const ErrorPtr error(raw);
    return operation.fail(error.get());
  }
  return KeychainStatus::kSuccess;
}

}  // namespace

ReadResult read(std::string_view service, std::string_view account,
                std::chrono::milliseconds timeLimit) {
  Operation operation("read", account, timeLimit);
  std::int32_t status = KeychainStatus::kSuccess;
  SecretService* secrets = operation.open(status);
  if (secrets == nullptr) return Failed{status};

  const AttributesPtr attributes = attributesOf(service, account);
  GError* raw = nullptr;
  const ItemList items(secret_service_search_sync(
      secrets, &itemSchema(), attributes.get(), SECRET_SEARCH_ALL, operation.cancellable(), &raw));
  if (raw != nullptr) {
    const ErrorPtr error(raw);
    return Failed{operation.fail(error.get())};
  }
  const auto unlocked = items.unlocked();
  if (unlocked.empty()) {
    if (items.empty()) return Missing{};
    return Failed{operation.refuse(KeychainStatus::kInteractionNotAllowed, "the item is locked")};
  }

  SecretItem* item = unlocked.front();
  if (!secret_item_load_secret_sync(item, operation.cancellable(), &raw)) {
    const ErrorPtr error(raw);
    const std::int32_t failed = operation.fail(error.get());
    // Deleted between the search and the read.
    if (failed == KeychainStatus::kItemNotFound) return Missing{};
    return Failed{failed};
  }
  const ValuePtr value(secret_item_get_secret(item));
  if (!value) return Failed{operation.refuse(KeychainStatus::kDecode, "the item has no data")};
  gsize length = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
  return Found{Bytes(bytes, bytes + length)};
}

std::int32_t set(ByteView data, std::string_view service, std::string_view account,
                 std::chrono::milliseconds timeLimit) {
  Operation operation("write", account, timeLimit);
  std::int32_t status = KeychainStatus::kSuccess;
  SecretService* secrets = operation.open(status);
  if (secrets == nullptr) return status;

  const AttributesPtr attributes = attributesOf(service, account);
  GError* raw = nullptr;
  const ItemList items(secret_service_search_sync(
      secrets, &itemSchema(), attributes.get(), SECRET_SEARCH_ALL, operation.cancellable(), &raw));
  if (raw != nullptr) {
    const ErrorPtr error(raw);
    return operation.fail(error.get());
  }

  // secret_value_new copies the bytes into memory that is wiped when freed.
  const ValuePtr value(
      secret_value_new(data.empty() ? "" : reinterpret_cast<const gchar*>(data.data()),
                       static_cast<gssize>(data.size()), kContentType));
  const auto unlocked = items.unlocked();
  if (!unlocked.empty()) return updateItems(operation, unlocked, value.get());
  // A second item beside a locked one would leave two answers for the next read.
  if (!items.empty()) {
    return operation.refuse(KeychainStatus::kInteractionNotAllowed, "the item is locked");
  }
  const std::string label = std::string(service) + " " + std::string(account);
  return createItem(operation, secrets, attributes.get(), label, value.get());
}

}  // namespace orva::SecretStore
