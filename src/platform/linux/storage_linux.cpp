// Linux side of the per-user folders and the credential store.
//
// The credential lives in the Secret Service (gnome-keyring, KWallet, ...) as
// one item whose attributes carry the same target name and user name as the
// Windows generic credential, so the item can be found, backed up and restored
// by those two values alone. Its secret is the raw key bytes.
//
// Nothing here may ever wait for a person: the host starts at sign-in, maybe
// with no window shown, and a keyring prompt that nobody answers would hang
// the agent start for good. The connection therefore refuses every prompt the
// service asks for, so a locked keyring reads as "unavailable" and the text
// tells the person to unlock it.
#include "platform/storage.hpp"

#include <libsecret/secret.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/linux/config_home_linux.hpp"

namespace duvovu::platform {

std::optional<std::filesystem::path> roaming_app_data() { return posix::config_home(); }

namespace {

// ---- A Secret Service connection that never prompts ----------------------

constexpr const char* kPromptRefused = "Prompting is not allowed";

GVariant* refuse_prompt_sync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*,
                             GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, kPromptRefused);
  return nullptr;
}

void refuse_prompt_async(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable*,
                         GAsyncReadyCallback callback, gpointer user_data) {
  g_task_report_new_error(self, callback, user_data, reinterpret_cast<gpointer>(&refuse_prompt_async),
                          G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "%s", kPromptRefused);
}

GVariant* refuse_prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

void no_prompt_service_class_init(gpointer klass, gpointer) {
  auto* service_class = static_cast<SecretServiceClass*>(klass);
  service_class->prompt_sync = refuse_prompt_sync;
  service_class->prompt_async = refuse_prompt_async;
  service_class->prompt_finish = refuse_prompt_finish;
}

GType no_prompt_service_type() {
  static const GType type = g_type_register_static_simple(
      SECRET_TYPE_SERVICE, "DuvovuNoPromptSecretService", sizeof(SecretServiceClass),
      no_prompt_service_class_init, sizeof(SecretService), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

// ---- Small owners for GLib objects ----------------------------------------

template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  explicit GObjectRef(T* object) : object_(object) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~GObjectRef() { reset(); }

  void reset() {
    if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

struct ErrorSink {
  GError* error = nullptr;
  ~ErrorSink() { g_clear_error(&error); }
  GError** out() {
    g_clear_error(&error);
    return &error;
  }
  bool failed() const { return error != nullptr; }
};

const SecretSchema* credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.quenrich.corvanta.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

constexpr const char* kItemLabel = "Corvanta Duvovu storage key";
constexpr const char* kSecretContentType = "application/octet-stream";

class SecretServiceCredential final : public CredentialEntry {
 public:
  SecretServiceCredential(std::string target, std::string user)
      : target_(std::move(target)), user_(std::move(user)) {}

  ~SecretServiceCredential() override {
    if (attributes_ != nullptr) g_hash_table_unref(attributes_);
  }

  std::expected<SecretBytes, CredentialReadError> read() override {
    if (!connect()) return std::unexpected(CredentialReadError::unavailable);

    // Every matching item, locked or not; only unlocked ones get their
    // secret loaded, and nothing is unlocked on the way.
    ErrorSink error;
    GList* found = secret_service_search_sync(
        service_.get(), nullptr, attributes(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, error.out());
    if (error.failed()) return std::unexpected(CredentialReadError::unavailable);

    SecretItem* unlocked = nullptr;
    for (GList* node = found; node != nullptr && unlocked == nullptr; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      if (!secret_item_get_locked(item)) unlocked = item;
    }
    const bool any = found != nullptr;

    std::expected<SecretBytes, CredentialReadError> result = std::unexpected(CredentialReadError::unavailable);
    if (unlocked != nullptr) {
      if (SecretValue* value = secret_item_get_secret(unlocked)) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        SecretBytes secret(length);
        if (length != 0) std::memcpy(secret.span().data(), bytes, length);
        secret_value_unref(value);
        result = std::move(secret);
      }
    } else if (!any) {
      // No item at all. A locked default keyring may simply be hiding it
      // (not every service lists the items of a locked collection), so only
      // an open or absent keyring means the entry is really missing.
      result = default_collection_locked() ? std::unexpected(CredentialReadError::unavailable)
                                           : std::unexpected(CredentialReadError::missing);
    }
    g_list_free_full(found, g_object_unref);
    return result;
  }

  bool write(std::span<const std::uint8_t> secret) override {
    if (!connect()) return false;

    // Only into the user's default keyring as it stands: creating or
    // unlocking one would need a prompt.
    ErrorSink error;
    GObjectRef<SecretCollection> collection(secret_collection_for_alias_sync(
        service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
    if (error.failed() || !collection || secret_collection_get_locked(collection.get())) return false;

    SecretValue* value =
        secret_value_new(reinterpret_cast<const gchar*>(secret.data()), static_cast<gssize>(secret.size()),
                         kSecretContentType);
    GObjectRef<SecretItem> item(secret_item_create_sync(collection.get(), credential_schema(), attributes(),
                                                        kItemLabel, value, SECRET_ITEM_CREATE_NONE, nullptr,
                                                        error.out()));
    secret_value_unref(value);
    return !error.failed() && item;
  }

 private:
  bool connect() {
    if (service_) return true;
    ErrorSink error;
    service_ = GObjectRef<SecretService>(
        secret_service_open_sync(no_prompt_service_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
    if (error.failed()) service_.reset();
    return static_cast<bool>(service_);
  }

  bool default_collection_locked() {
    ErrorSink error;
    GObjectRef<SecretCollection> collection(secret_collection_for_alias_sync(
        service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
    if (error.failed()) return true;
    return collection && secret_collection_get_locked(collection.get());
  }

  GHashTable* attributes() {
    if (attributes_ == nullptr) {
      attributes_ = secret_attributes_build(credential_schema(), "target", target_.c_str(), "user", user_.c_str(),
                                            nullptr);
    }
    return attributes_;
  }

  std::string target_;
  std::string user_;
  GObjectRef<SecretService> service_;
  GHashTable* attributes_ = nullptr;
};

}  // namespace

std::unique_ptr<CredentialEntry> open_credential(std::string_view service, std::string_view user) {
  if (service.empty() || user.empty()) return nullptr;
  return std::make_unique<SecretServiceCredential>(credential_target(service, user), std::string(user));
}

}  // namespace duvovu::platform
