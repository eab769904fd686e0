/*
 * Seeds, reads and clears keyring items through libsecret, and changes the state of the default
 * keyring through direct D-Bus calls. Items are matched by the attribute pair from attributes_of,
 * so storing, searching and clearing agree on what belongs to an identifier. The two guard classes
 * look up the default collection's path first, then lock it or drop its alias, and use the saved
 * path to undo that when destroyed. Helpers report failure by throwing, while the destructors turn
 * exceptions into test failures.
 */
#include "test_keyring.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/app_identity.hpp"

namespace duvovu::test {

namespace {

constexpr const char* kBusName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";

// Takes ownership of `error`. The message is copied before the error is cleared, and a null error
// is reported as "no result".
[[noreturn]] void fail_with(const char* what, GError* error) {
  std::string message = std::string(what) + ": " + (error != nullptr ? error->message : "no result");
  g_clear_error(&error);
  throw std::runtime_error(message);
}

std::string target_of(std::string_view identifier) {
  return std::string(kCredentialUser) + "." + std::string(identifier);
}

// The item's attributes alone, with no schema name: whatever schema an item
// was saved under, it is found, restored and cleared by these two values.
GHashTable* attributes_of(std::string_view identifier) {
  // The table frees its keys and values with g_free, so both have to be heap copies and literals
  // may not go in directly.
  GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(attributes, g_strdup("target"), g_strdup(target_of(identifier).c_str()));
  g_hash_table_insert(attributes, g_strdup("user"), g_strdup(std::string(kCredentialUser).c_str()));
  return attributes;
}

// The process's shared connection, kept for the whole run.
SecretService* service() {
  // Initialized on first use. If the lambda throws, the static stays uninitialized and the next
  // call tries again.
  static SecretService* const shared = [] {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr) fail_with("cannot reach the Secret Service", error);
    return service;
  }();
  return shared;
}

GDBusConnection* bus() {
  GError* error = nullptr;
  // GLib returns a new reference to the process's shared bus connection, so each caller has to
  // unref it.
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) fail_with("no session bus", error);
  return connection;
}

// One call on the Secret Service; the reply is returned owned.
GVariant* call(GDBusConnection* connection, const char* path, const char* interface, const char* method,
               GVariant* parameters, const char* reply_type) {
  GError* error = nullptr;
  // The call takes over a floating `parameters`, so callers do not free it. It fails after 10
  // seconds without an answer, or when the reply does not have the type `reply_type`.
  GVariant* reply =
      g_dbus_connection_call_sync(connection, kBusName, path, interface, method, parameters,
                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (reply == nullptr) fail_with(method, error);
  return reply;
}

std::string default_collection_path(GDBusConnection* connection) {
  GVariant* reply =
      call(connection, kServicePath, kServiceInterface, "ReadAlias", g_variant_new("(s)", "default"), "(o)");
  const gchar* path = nullptr;
  // "&o" only borrows the path from the reply, so it is copied into a string before the reply is
  // released.
  g_variant_get(reply, "(&o)", &path);
  std::string result(path);
  g_variant_unref(reply);
  // "/" is how the Secret Service says that an alias points to no collection.
  if (result == "/") throw std::runtime_error("the session has no default keyring");
  return result;
}

void set_default_alias(GDBusConnection* connection, const std::string& collection) {
  // Passing "/" as the collection removes the alias. The empty reply is released at once.
  g_variant_unref(call(connection, kServicePath, kServiceInterface, "SetAlias",
                       g_variant_new("(so)", "default", collection.c_str()), "()"));
}

}  // namespace

bool keyring_available() {
  const char* flag = std::getenv("DUVOVU_TEST_KEYRING");
  return flag != nullptr && std::string_view(flag) == "1";
}

std::vector<Bytes> stored_secrets(std::string_view identifier) {
  GHashTable* attributes = attributes_of(identifier);
  GError* error = nullptr;
  // Without SECRET_SEARCH_ALL only one match would come back and duplicates would stay hidden. The
  // secrets are loaded with the search, as the loop below reads them without another request.
  GList* items = secret_service_search_sync(
      service(), nullptr, attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error);
  // Released before the error check, because fail_with throws and would leak the table.
  g_hash_table_unref(attributes);
  if (error != nullptr) fail_with("cannot search the keyring", error);

  std::vector<Bytes> secrets;
  for (GList* node = items; node != nullptr; node = node->next) {
    SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(node->data));
    Bytes bytes;
    // An item whose secret was not loaded still adds an empty entry, so the number of results
    // equals the number of items.
    if (value != nullptr) {
      gsize length = 0;
      const auto* data = reinterpret_cast<const std::uint8_t*>(secret_value_get(value, &length));
      bytes.assign(data, data + length);
      secret_value_unref(value);
    }
    secrets.push_back(std::move(bytes));
  }
  g_list_free_full(items, g_object_unref);
  return secrets;
}

void store_secret(std::string_view identifier, const Bytes& secret) {
  GHashTable* attributes = attributes_of(identifier);
  // The length is passed explicitly because a key may contain zero bytes; -1 would make libsecret
  // stop at the first one.
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                        static_cast<gssize>(secret.size()), "application/octet-stream");
  GError* error = nullptr;
  const gboolean saved = secret_service_store_sync(service(), nullptr, attributes, SECRET_COLLECTION_DEFAULT,
                                                   "restored credential", value, nullptr, &error);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  if (!saved) fail_with("cannot seed the keyring", error);
}

void clear_secrets(std::string_view identifier) {
  GHashTable* attributes = attributes_of(identifier);
  GError* error = nullptr;
  // A failed clear is dropped and not thrown, since tests use this for tidying up.
  secret_service_clear_sync(service(), nullptr, attributes, nullptr, &error);
  g_hash_table_unref(attributes);
  g_clear_error(&error);
}

LockedDefaultKeyring::LockedDefaultKeyring() {
  GDBusConnection* connection = bus();
  // Read before locking and kept, since the destructor must unlock this same collection.
  collection_ = default_collection_path(connection);
  GVariantBuilder objects;
  g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
  g_variant_builder_add(&objects, "o", collection_.c_str());
  // g_variant_new consumes the builder, so it needs no cleanup. The reply lists the locked objects
  // and a prompt path, and neither is used.
  g_variant_unref(call(connection, kServicePath, kServiceInterface, "Lock", g_variant_new("(ao)", &objects), "(aoo)"));
  g_object_unref(connection);
}

LockedDefaultKeyring::~LockedDefaultKeyring() {
  // Unlocking through the Secret Service API needs a prompt; gnome-keyring's
  // own interface takes the password directly, sent over a plain session
  // that lives on this one connection.
  const char* password = std::getenv("DUVOVU_TEST_KEYRING_PASSWORD");
  // An exception leaving a destructor would end the program, so this and the failures below are
  // recorded with ADD_FAILURE.
  if (password == nullptr) {
    ADD_FAILURE() << "DUVOVU_TEST_KEYRING_PASSWORD is not set: the default keyring stays locked";
    return;
  }
  GDBusConnection* connection = nullptr;
  try {
    connection = bus();
    GVariant* opened = call(connection, kServicePath, kServiceInterface, "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    GVariant* output = nullptr;
    const gchar* session = nullptr;
    // "v" yields a reference of its own that must be released, whereas "&o" points into `opened`;
    // the session path is therefore copied before both go.
    g_variant_get(opened, "(v&o)", &output, &session);
    const std::string session_path(session);
    g_variant_unref(output);
    g_variant_unref(opened);

    GVariant* no_parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
    GVariant* secret = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1);
    // The inner struct is a Secret Service secret: session, parameters, value and content type.
    // "@ay" inserts the two ready-made arrays, whose floating references the tuple takes over.
    g_variant_unref(call(connection, kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                         "UnlockWithMasterPassword",
                         g_variant_new("(o(o@ay@ays))", collection_.c_str(), session_path.c_str(), no_parameters,
                                       secret, "text/plain"),
                         "()"));
    g_variant_unref(call(connection, session_path.c_str(), "org.freedesktop.Secret.Session", "Close", nullptr, "()"));
  } catch (const std::exception& error) {
    ADD_FAILURE() << "cannot unlock the default keyring again: " << error.what();
  }
  // Still null if bus() itself threw; otherwise released on success and on failure alike.
  if (connection != nullptr) g_object_unref(connection);
}

NoDefaultKeyring::NoDefaultKeyring() {
  GDBusConnection* connection = bus();
  // The path has to be read while the alias still exists, since the destructor cannot look it up
  // afterwards.
  collection_ = default_collection_path(connection);
  set_default_alias(connection, "/");
  g_object_unref(connection);
}

NoDefaultKeyring::~NoDefaultKeyring() {
  GDBusConnection* connection = nullptr;
  try {
    connection = bus();
    set_default_alias(connection, collection_);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "cannot restore the default keyring: " << error.what();
  }
  if (connection != nullptr) g_object_unref(connection);
}

}  // namespace duvovu::test
