/*
 * Counts, reads, adds and deletes secrets, and locks or unlocks the default collection, through
 * blocking D-Bus calls. They all go through call(), which turns a D-Bus error into an exception,
 * and a reply to CreateItem, Delete or Lock that names a prompt counts as a failure too. The
 * connection and the session are made at first use and kept for the rest of the process, so the
 * session bus address has to be in the environment before the first call.
 */
#include "environment/keyring_control.h"

#include <gio/gio.h>

#include <memory>
#include <stdexcept>
#include <string_view>

#include "environment/private_session_bus.h"
#include "platform/app_identity.h"

namespace orva::test::KeyringControl {
namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr int kCallTimeoutMs = 5000;

// Drops one full reference. It is meant for variants that are already owned, such as replies and
// child values, not for the floating ones that the helpers below build as parameters.
struct VariantRelease {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantRelease>;

// Frees the strings together with their array, as the "^ao" format in search() hands out a deep
// copy.
struct StrvRelease {
  void operator()(gchar** texts) const { g_strfreev(texts); }
};
using StrvPtr = std::unique_ptr<gchar*, StrvRelease>;

// Connects once, at the first call. If that throws, the static stays uninitialised and the next
// call tries again.
GDBusConnection* bus() {
  static GDBusConnection* const connection = [] {
    GError* error = nullptr;
    GDBusConnection* made = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (made == nullptr) {
      const std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("no session bus: " + message);
    }
    // The private bus goes away at the end of the test program, before the process does.
    g_dbus_connection_set_exit_on_close(made, FALSE);
    return made;
  }();
  return connection;
}

// Takes over `parameters` when they are floating, so callers pass freshly built variants and never
// release them. A reply of another type than `replyType` is an error as well, which lets callers
// unpack the result without checking it. The bus is told not to start the service when it isn't
// running.
VariantPtr call(const std::string& path, const char* interface, const char* method,
                GVariant* parameters, const char* replyType) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus(), kSecretsName, path.c_str(), interface, method, parameters, G_VARIANT_TYPE(replyType),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error(std::string(interface) + "." + method + " failed: " + message);
  }
  return VariantPtr(reply);
}

// "/" is the Secret Service's way to say that no prompt is needed. Any other path means the
// operation still waits for a user to answer, and a test has none.
void expectNoPrompt(const gchar* prompt, const char* what) {
  if (std::string_view(prompt) != "/") {
    throw std::runtime_error(std::string(what) + " asked for a prompt");
  }
}

// The result is floating, so the variant it is put into takes it over. Searching and creating
// share these three attributes, which is why search() finds what addItem() made.
GVariant* attributesOf(const std::string& service, const std::string& account) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&builder, "{ss}", "service", service.c_str());
  g_variant_builder_add(&builder, "{ss}", "account", account.c_str());
  g_variant_builder_add(&builder, "{ss}", "xdg:schema", std::string(kBundleIdentifier).c_str());
  return g_variant_builder_end(&builder);
}

// A "plain" session: secrets travel unencrypted, which is fine on a test's private bus.
const std::string& session() {
  // The service ties a session to the connection that opened it. Both are kept in statics, so the
  // path stays usable from call to call.
  static const std::string path = [] {
    const auto reply = call(kServicePath, kServiceInterface, "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    GVariant* output = nullptr;
    const gchar* opened = nullptr;
    // "v" hands out a reference that must be released, while "&o" points into the reply. The path
    // is therefore copied to a string before the reply goes.
    g_variant_get(reply.get(), "(v&o)", &output, &opened);
    std::string result = opened;
    g_variant_unref(output);
    return result;
  }();
  return path;
}

// An empty view may have a null pointer, so the address of a static byte takes its place. With a
// length of 0 that byte is never read.
GVariant* bytesOf(ByteView data) {
  static const std::uint8_t kNothing = 0;
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data.empty() ? &kNothing : data.data(),
                                   data.size(), 1);
}

GVariant* secretOf(ByteView data, const char* contentType) {
  // The four fields are session, parameters, value and content type. A plain session has no cipher
  // parameters, so the second is empty; secretsOf() reads the value back at index 2.
  return g_variant_new("(o@ay@ays)", session().c_str(), bytesOf({}), bytesOf(data), contentType);
}

std::string defaultCollection() {
  const auto reply =
      call(kServicePath, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default"), "(o)");
  const gchar* path = nullptr;
  g_variant_get(reply.get(), "(&o)", &path);
  // The path points into the reply, but the returned string is built from it before the reply is
  // released.
  return path;
}

struct Found {
  StrvPtr unlocked;
  StrvPtr locked;
};

Found search(const std::string& service, const std::string& account) {
  const auto reply = call(kServicePath, kServiceInterface, "SearchItems",
                          g_variant_new("(@a{ss})", attributesOf(service, account)), "(aoao)");
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  // The service lists unlocked items first and locked ones second. Both arrays end with a null
  // entry, also when they are empty.
  g_variant_get(reply.get(), "(^ao^ao)", &unlocked, &locked);
  return {StrvPtr(unlocked), StrvPtr(locked)};
}

}  // namespace

std::size_t countItems(const std::string& service, const std::string& account) {
  const auto found = search(service, account);
  return g_strv_length(found.unlocked.get()) + g_strv_length(found.locked.get());
}

std::vector<Bytes> secretsOf(const std::string& service, const std::string& account) {
  const auto found = search(service, account);
  std::vector<Bytes> result;
  // Without an unlocked item there is nothing to ask for, so locked items alone give an empty
  // result rather than an error.
  if (g_strv_length(found.unlocked.get()) == 0) return result;
  const auto reply = call(
      kServicePath, kServiceInterface, "GetSecrets",
      g_variant_new("(^ao@o)", found.unlocked.get(), g_variant_new_object_path(session().c_str())),
      "(a{o(oayays)})");
  GVariantIter* secrets = nullptr;
  g_variant_get(reply.get(), "(a{o(oayays)})", &secrets);
  const gchar* item = nullptr;
  GVariant* secret = nullptr;
  // g_variant_iter_loop releases `secret` before it moves on, so the bytes are copied inside the
  // loop. Leaving early would need a g_variant_unref of it first.
  while (g_variant_iter_loop(secrets, "{&o@(oayays)}", &item, &secret)) {
    const VariantPtr value(g_variant_get_child_value(secret, 2));
    gsize length = 0;
    const auto* bytes =
        static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value.get(), &length, 1));
    result.emplace_back(bytes, bytes + length);
  }
  g_variant_iter_free(secrets);
  return result;
}

void addItem(const std::string& service, const std::string& account, ByteView data) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                        g_variant_new_string("orva test copy"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                        attributesOf(service, account));
  // The last argument, FALSE, tells the service not to replace an item with the same attributes.
  // Adding twice for one service and account thus leaves two items, and countItems() gives 2.
  const auto reply = call(defaultCollection(), "org.freedesktop.Secret.Collection", "CreateItem",
                          g_variant_new("(a{sv}@(oayays)b)", &properties,
                                        secretOf(data, "application/octet-stream"), FALSE),
                          "(oo)");
  const gchar* item = nullptr;
  const gchar* prompt = nullptr;
  g_variant_get(reply.get(), "(&o&o)", &item, &prompt);
  expectNoPrompt(prompt, "CreateItem");
}

void removeItems(const std::string& service, const std::string& account) {
  const auto found = search(service, account);
  // Locked items are left alone, so countItems() can still be above zero afterwards. An empty list
  // ends at its null entry at once.
  for (gchar** item = found.unlocked.get(); *item != nullptr; ++item) {
    const auto reply = call(*item, "org.freedesktop.Secret.Item", "Delete", nullptr, "(o)");
    const gchar* prompt = nullptr;
    g_variant_get(reply.get(), "(&o)", &prompt);
    expectNoPrompt(prompt, "Delete");
  }
}

void lockDefaultCollection() {
  const std::string collection = defaultCollection();
  const gchar* paths[] = {collection.c_str(), nullptr};
  const auto reply =
      call(kServicePath, kServiceInterface, "Lock", g_variant_new("(^ao)", paths), "(aoo)");
  GVariant* locked = nullptr;
  const gchar* prompt = nullptr;
  // "@ao" gives a reference of its own, released below, while the prompt points into the reply,
  // which has to live until it is checked.
  g_variant_get(reply.get(), "(@ao&o)", &locked, &prompt);
  g_variant_unref(locked);
  expectNoPrompt(prompt, "Lock");
}

// Through gnome-keyring's own interface: the standard Unlock always asks the user.
void unlockDefaultCollection() {
  // The same constant that PrivateSessionBus writes to the daemon at its start, so it opens the
  // collection created with it then.
  const std::string_view password = PrivateSessionBus::kKeyringPassword;
  call(kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
       "UnlockWithMasterPassword",
       g_variant_new("(o@(oayays))", defaultCollection().c_str(),
                     secretOf(viewOf(password), "text/plain")),
       "()");
}

}  // namespace orva::test::KeyringControl
