/*
 * Keeps one secret in the Secret Service and turns libsecret's asynchronous calls into blocking
 * ones with a time limit. Reading, writing and removing follow one path: build a
 * SecretServiceCall, connect, build the lookup attributes, await the libsecret call, then collect
 * its outcome with the matching finish function. Failures pass through error_from, which frees the
 * GError and words the message. The store itself holds just the names and the deadline, so no
 * connection is kept between operations.
 */
#include "platform/linux/credential_store_secret.h"

#include <libsecret/secret.h>

#include <utility>

namespace qv::platform {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// Adopts a reference the caller already owns and adds none; wrapping a borrowed pointer would
// release it once too often.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// The context holds its own reference to an attached source, so unref alone would leave the timer
// armed with a pointer to a dead call. Destroying a source that has already fired does nothing
// more.
struct SourceDestroy {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using SourcePtr = std::unique_ptr<GSource, SourceDestroy>;

// libsecret matches the schema name as well as the attributes, so changing the name or an
// attribute key would make entries already stored unfindable. The null name ends the attribute
// list.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "com.quorvantix.app.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

// One store operation: a private main context pushed as the thread default for its
// lifetime, a cancellable that a timer on that context fires at the deadline, and the
// Secret Service proxy created on it. Nothing of it outlives the operation.
class SecretServiceCall {
 public:
  // The context is pushed first because GLib's asynchronous calls deliver their callbacks to the
  // context that is thread default when they start. The timer starts here and covers the whole
  // operation: with 5000 ms, a connect that takes 3000 leaves 2000 for the call after it. It can
  // fire only while the context is being run, which await does.
  explicit SecretServiceCall(std::chrono::milliseconds deadline)
      : context_(g_main_context_new()), cancellable_(g_cancellable_new()), deadline_(deadline) {
    g_main_context_push_thread_default(context_);
    timer_.reset(g_timeout_source_new(static_cast<guint>(deadline.count())));
    g_source_set_callback(
        timer_.get(),
        [](gpointer self) -> gboolean {
          auto* call = static_cast<SecretServiceCall*>(self);
          call->timed_out_ = true;
          g_cancellable_cancel(call->cancellable_.get());
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(timer_.get(), context_);
  }

  // Must run on the thread that built the object, since the context is popped from that thread's
  // stack. The proxy goes first, while its context is still in place, and the context is released
  // last.
  ~SecretServiceCall() {
    service_.reset();
    timer_.reset();
    cancellable_.reset();
    // Let the proxy's teardown callbacks run on the context they were queued on.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  SecretServiceCall(const SecretServiceCall&) = delete;
  SecretServiceCall& operator=(const SecretServiceCall&) = delete;

  // Connects to the Secret Service and refuses a locked default collection.
  Result<void, CredentialStoreError> connect() {
    auto opened = await([&](GAsyncReadyCallback done, gpointer data) {
      secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, cancellable(), done, data);
    });
    GError* raw_error = nullptr;
    service_.reset(secret_service_open_finish(opened.get(), &raw_error));
    if (!service_) return fail(error_from(raw_error, "cannot reach the Secret Service"));

    auto found = await([&](GAsyncReadyCallback done, gpointer data) {
      secret_collection_for_alias(service(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable(), done,
                                  data);
    });
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_finish(found.get(), &raw_error));
    // A null collection is not proof of failure, so the error decides. With neither, no default
    // collection exists, and the connection still counts as good.
    if (raw_error) return fail(error_from(raw_error, "cannot read the default keyring collection"));
    if (collection && secret_collection_get_locked(collection.get())) {
      return fail(CredentialStoreError{"the default keyring collection is locked"});
    }
    return {};
  }

  // Starts an asynchronous call with `start(callback, user_data)` and runs the private
  // context until it completes. The deadline cancels it, so this always returns.
  template <class Start>
  GObjectPtr<GAsyncResult> await(Start&& start) {
    // The callback writes to this local through `data`, so the function must not return before the
    // callback has run. Even a cancelled call completes through its callback, which is what ends
    // the loop.
    GAsyncResult* result = nullptr;
    start(
        [](GObject*, GAsyncResult* res, gpointer data) {
          *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(res));
        },
        &result);
    while (!result) g_main_context_iteration(context_, TRUE);
    // Hands over the reference taken in the callback; the result passed there is only borrowed and
    // could be gone before the finish function reads it.
    return GObjectPtr<GAsyncResult>(result);
  }

  // Takes ownership of `raw_error` and words it; a fired deadline reads as such.
  CredentialStoreError error_from(GError* raw_error, const char* what) const {
    GErrorPtr error(raw_error);
    // Checked before the error's own text, because a call cut off by the timer would otherwise
    // report just a cancellation.
    if (timed_out_) {
      return {std::string(what) + ": no answer from the Secret Service within " + std::to_string(deadline_.count()) +
              " ms"};
    }
    return {std::string(what) + ": " + (error ? error->message : "unknown error")};
  }

  SecretService* service() const { return service_.get(); }
  GCancellable* cancellable() const { return cancellable_.get(); }

 private:
  GMainContext* context_;
  GObjectPtr<GCancellable> cancellable_;
  SourcePtr timer_;
  GObjectPtr<SecretService> service_;
  std::chrono::milliseconds deadline_;
  // Set by the timer callback, which runs on the thread iterating the context, so it needs no
  // lock.
  bool timed_out_ = false;
};

// The attributes point into the strings given; they must outlive the table.
HashTablePtr entry_attributes(const std::string& service, const std::string& account) {
  // Created without destroy functions, so the table frees neither its keys nor its values.
  HashTablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return attributes;
}

}  // namespace

SecretServiceCredentialStore::SecretServiceCredentialStore(std::string service, std::string account,
                                                           std::chrono::milliseconds deadline)
    : service_(std::move(service)), account_(std::move(account)), deadline_(deadline) {}

Result<std::optional<std::string>, CredentialStoreError> SecretServiceCredentialStore::read() {
  SecretServiceCall call(deadline_);
  if (auto connected = call.connect(); !connected) return fail(std::move(connected).error());
  auto attributes = entry_attributes(service_, account_);
  auto looked_up = call.await([&](GAsyncReadyCallback done, gpointer data) {
    secret_service_lookup(call.service(), credential_schema(), attributes.get(), call.cancellable(), done, data);
  });
  GError* raw_error = nullptr;
  // Null stands for both a failure and a missing entry, so the error is tested first; otherwise a
  // failed read would pass for an absent credential.
  SecretValuePtr value(secret_service_lookup_finish(call.service(), looked_up.get(), &raw_error));
  if (raw_error) return fail(call.error_from(raw_error, "cannot read the credential"));
  if (!value) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // Copied by length before `value` is released, so zero bytes inside the secret are kept.
  return std::optional<std::string>(std::string(bytes, length));
}

Result<void, CredentialStoreError> SecretServiceCredentialStore::write(const std::string& secret) {
  SecretServiceCall call(deadline_);
  if (auto connected = call.connect(); !connected) return fail(std::move(connected).error());
  auto attributes = entry_attributes(service_, account_);
  // The explicit length stores the string's exact bytes instead of stopping at a zero byte.
  SecretValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  // Only a display name, such as "account@service"; lookups go by the attributes, not by this
  // text.
  const std::string label = account_ + "@" + service_;
  auto stored = call.await([&](GAsyncReadyCallback done, gpointer data) {
    secret_service_store(call.service(), credential_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                         label.c_str(), value.get(), call.cancellable(), done, data);
  });
  GError* raw_error = nullptr;
  if (!secret_service_store_finish(call.service(), stored.get(), &raw_error)) {
    return fail(call.error_from(raw_error, "cannot store the credential"));
  }
  return {};
}

Result<void, CredentialStoreError> SecretServiceCredentialStore::remove() {
  SecretServiceCall call(deadline_);
  if (auto connected = call.connect(); !connected) return fail(std::move(connected).error());
  auto attributes = entry_attributes(service_, account_);
  auto cleared = call.await([&](GAsyncReadyCallback done, gpointer data) {
    secret_service_clear(call.service(), credential_schema(), attributes.get(), call.cancellable(), done, data);
  });
  GError* raw_error = nullptr;
  // FALSE without an error: there was no entry, which counts as deleted.
  secret_service_clear_finish(call.service(), cleared.get(), &raw_error);
  if (raw_error) return fail(call.error_from(raw_error, "cannot delete the credential"));
  return {};
}

std::shared_ptr<CredentialStore> make_system_credential_store() {
  return std::make_shared<SecretServiceCredentialStore>();
}

}  // namespace qv::platform
