// SecretServiceStore: search without unlocking, then set, create, load or delete items.
#include "store_secret_service.h"

#include <cstddef>
#include <string>
#include <utility>

namespace tamrix::vault {
namespace {

// How often a search, or a search and a load, is tried while the items it finds are deleted
// by other runs before they can be used.
constexpr int kTriesForVanishingItems = 3;

constexpr char kLockedItem[] = "the keyring holding this secret is locked";
constexpr char kNoDefaultCollection[] = "the Secret Service has no default keyring";
constexpr char kLockedCollection[] = "the default keyring is locked";
constexpr char kNoSecret[] = "the Secret Service returned no secret for the item";
constexpr char kOutOfMemory[] = "out of memory";
constexpr char kBadAttributes[] = "the key cannot be written as Secret Service attributes";
constexpr char kContentType[] = "text/plain";

GLogWriterOutput discard_log_entry(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

// SECRET_SCHEMA_DONT_MATCH_NAME: items are found by the two attributes alone, so the schema
// name (stored as "xdg:schema") may change without losing what was stored.
const SecretSchema kSchema = {
    "app.tamrix.vault.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemListFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

Result<Attributes, StoreError> attributes_of(const Credential& key) {
  Attributes attributes(secret_attributes_build(&kSchema, "service", key.service.c_str(), "account",
                                                key.account.c_str(), nullptr));
  // Only text that is not UTF-8 is refused here, and the key parts were checked to be UTF-8.
  if (!attributes) return unexpected(StoreError::platform_failure(kBadAttributes));
  return attributes;
}

// Every failure after the connection is a platform failure, except the store's own word that
// something is locked.
StoreError failure(const GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
    return StoreError::storage_not_accessible(std::move(text));
  }
  return StoreError::platform_failure(std::move(text));
}

// Whether `error` says that the item the call went to is gone: a delete by another run came
// between our search and this call. gnome-keyring answers a call on a removed item with D-Bus's
// UnknownMethod ("No such interface ... on object at path ...", or its own "No such secret item
// at path: ..."); the Secret Service's NoSuchObject and D-Bus's UnknownObject say the same.
bool item_gone(const GError* error) {
  if (error->domain == SECRET_ERROR) return error->code == SECRET_ERROR_NO_SUCH_OBJECT;
  if (error->domain != G_DBUS_ERROR) return false;
  return error->code == G_DBUS_ERROR_UNKNOWN_METHOD || error->code == G_DBUS_ERROR_UNKNOWN_OBJECT ||
         error->code == G_DBUS_ERROR_UNKNOWN_INTERFACE;
}

// What a search found: the first unlocked item, and whether any match was locked.
struct Matches {
  ItemList items;
  SecretItem* unlocked = nullptr;
  bool any_locked = false;
};

// Sorts what a search returned: the list, or the error that ended it (which it takes).
Result<Matches, StoreError> matches_of(GList* items, GError* raw_error) {
  Matches matches;
  matches.items.reset(items);
  ErrorPtr error(raw_error);
  if (error) return unexpected(failure(error.get()));
  for (GList* node = matches.items.get(); node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (secret_item_get_locked(item)) {
      matches.any_locked = true;
    } else if (matches.unlocked == nullptr) {
      matches.unlocked = item;
    }
  }
  return matches;
}

// SECRET_SEARCH_ALL without SECRET_SEARCH_UNLOCK: locked items are listed, not unlocked,
// because unlocking may prompt, and a locked item must not pass for "nothing stored".
// A search lists the matching items' paths and then loads each item's properties, so an item
// that another run deletes in between fails the whole search; searching again no longer lists it.
Result<Matches, StoreError> search(SecretService* service, const Credential& key) {
  auto attributes = attributes_of(key);
  if (!attributes) return unexpected(attributes.error());
  for (int tries = 1;; ++tries) {
    GError* raw_error = nullptr;
    ItemList items(secret_service_search_sync(service, &kSchema, attributes->get(),
                                              SECRET_SEARCH_ALL, nullptr, &raw_error));
    ErrorPtr error(raw_error);
    if (error && item_gone(error.get()) && tries < kTriesForVanishingItems) continue;
    return matches_of(items.release(), error.release());
  }
}

// The same search, with the encrypted session opened at the same time: the search goes out
// first, so the service answers it while this process computes its half of the session key,
// and the two wait for each other only at the end. A session that cannot be opened means the
// store cannot be used, as when connecting fails.
struct SearchAndSession {
  int pending = 2;
  GList* items = nullptr;
  GError* search_error = nullptr;
  GError* session_error = nullptr;
};

void on_searched(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  auto* run = static_cast<SearchAndSession*>(data);
  run->items = secret_service_search_finish(SECRET_SERVICE(source), result, &run->search_error);
  --run->pending;
}

void on_session_opened(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  auto* run = static_cast<SearchAndSession*>(data);
  secret_service_ensure_session_finish(SECRET_SERVICE(source), result, &run->session_error);
  --run->pending;
}

Result<Matches, StoreError> search_opening_session(SecretService* service, const Credential& key) {
  auto attributes = attributes_of(key);
  if (!attributes) return unexpected(attributes.error());
  SearchAndSession run;
  // The completions come through GLib's default main context, which nothing else in this
  // program uses. A context of our own would go with this call, and the clean-ups that GDBus
  // queues there when the items' proxies are released later would never run.
  secret_service_search(service, &kSchema, attributes->get(), SECRET_SEARCH_ALL, nullptr,
                        on_searched, &run);
  secret_service_ensure_session(service, nullptr, on_session_opened, &run);
  while (run.pending > 0) g_main_context_iteration(nullptr, TRUE);

  ErrorPtr session_error(run.session_error);
  ItemList items(run.items);
  ErrorPtr search_error(run.search_error);
  if (session_error) return unexpected(StoreError::storage_not_accessible(session_error->message));
  // An item deleted while the search loaded it: the session is open by now, and the plain
  // search tries again.
  if (search_error && item_gone(search_error.get())) return search(service, key);
  return matches_of(items.release(), search_error.release());
}

// A value that points at the caller's bytes instead of copying them: the caller's buffer stays
// the one copy we must wipe. libsecret reads it to encrypt it for the transfer, and after a
// successful secret_item_set_secret it also keeps a reference to the value in the item's cache,
// so the value points into the buffer for as long as the item lives. Both the value and every
// item are released before `set` returns, and so before its caller wipes the buffer.
// The length is explicit, so a secret holding U+0000 is stored whole; libsecret's text calls
// would stop at the first zero byte.
ValuePtr borrowed_value(std::span<const unsigned char> secret) {
  static constexpr char kNothing[] = "";
  const char* bytes = secret.empty() ? kNothing : reinterpret_cast<const char*>(secret.data());
  return ValuePtr(secret_value_new_full(const_cast<char*>(bytes),
                                        static_cast<gssize>(secret.size()), kContentType, nullptr));
}

Result<void, StoreError> create_in_default_collection(SecretService* service, const Credential& key,
                                                      std::span<const unsigned char> secret) {
  GError* raw_error = nullptr;
  ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw_error));
  ErrorPtr error(raw_error);
  if (error) return unexpected(failure(error.get()));
  // Creating the missing collection, or unlocking it, would need a prompt.
  if (!collection) return unexpected(StoreError::storage_not_accessible(kNoDefaultCollection));
  if (secret_collection_get_locked(collection.get())) {
    return unexpected(StoreError::storage_not_accessible(kLockedCollection));
  }

  auto attributes = attributes_of(key);
  if (!attributes) return unexpected(attributes.error());
  std::string label = key.service + " (" + key.account + ")";
  ValuePtr value = borrowed_value(secret);
  // REPLACE: should another run have created the item since our search, it is overwritten
  // rather than joined by a second one.
  ObjectPtr<SecretItem> item(
      secret_item_create_sync(collection.get(), &kSchema, attributes->get(), label.c_str(),
                              value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &raw_error));
  error.reset(raw_error);
  if (error) return unexpected(failure(error.get()));
  return {};
}

// The item and service types this store uses: libsecret's own, except that each item proxy is
// made on the bus name of the process that answered the service's proxy (its unique name)
// instead of the well-known name. GDBus then asks neither StartServiceByName nor GetNameOwner
// for every item found, two round trips whose answers the service's proxy already holds; the
// item is otherwise libsecret's, loaded and used through its item API as before.
GObjectClass* item_parent_class = nullptr;

// Rewrites the construct-time "g-name" of an item from its "service", and asks GDBus not to
// subscribe to the item's D-Bus signals: the item interface has none that libsecret uses, and
// each subscription is one more AddMatch. Should a later libsecret pass neither property, the
// item is made exactly as libsecret asks.
GObject* construct_item(GType type, guint count, GObjectConstructParam* params) noexcept {
  gchar* owner = nullptr;
  for (guint i = 0; i < count; ++i) {
    if (g_strcmp0(params[i].pspec->name, "service") != 0) continue;
    gpointer service = g_value_get_object(params[i].value);
    if (service != nullptr) owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
  }
  for (guint i = 0; i < count; ++i) {
    const char* name = params[i].pspec->name;
    GValue* value = params[i].value;
    if (owner != nullptr && g_strcmp0(name, "g-name") == 0) g_value_set_string(value, owner);
    if (g_strcmp0(name, "g-flags") == 0) {
      g_value_set_flags(value,
                        g_value_get_flags(value) | G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS);
    }
  }
  g_free(owner);
  return item_parent_class->constructor(type, count, params);
}

void init_item_class(gpointer klass, gpointer) noexcept {
  item_parent_class = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->constructor = construct_item;
}

GType item_type() {
  static GType type = g_type_register_static_simple(
      SECRET_TYPE_ITEM, "TamrixVaultItem", sizeof(SecretItemClass), init_item_class,
      sizeof(SecretItem), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

void init_service_class(gpointer klass, gpointer) noexcept {
  static_cast<SecretServiceClass*>(klass)->item_gtype = item_type();
}

GType service_type() {
  static GType type = g_type_register_static_simple(
      SECRET_TYPE_SERVICE, "TamrixVaultService", sizeof(SecretServiceClass), init_service_class,
      sizeof(SecretService), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

}  // namespace

// The service is this store's own (secret_service_open_sync), not libsecret's shared one, so
// dropping the reference releases it; there is no shared instance to disconnect.
SecretServiceStore::~SecretServiceStore() = default;

Result<SecretService*, StoreError> SecretServiceStore::connect(Session session) {
  if (service_) return service_.get();
  GError* raw_error = nullptr;
  auto flags = session == Session::kOpen ? SECRET_SERVICE_OPEN_SESSION : SECRET_SERVICE_NONE;
  // An instance of our own rather than secret_service_get_sync's shared one: our service type
  // is what makes the search build lean items, and the shared one costs one more GetNameOwner.
  service_.reset(secret_service_open_sync(service_type(), nullptr, flags, nullptr, &raw_error));
  ErrorPtr error(raw_error);
  // No session bus, no provider on it, a provider that failed to start: the store is not
  // there to be used, which is not a fault of the store itself.
  if (error || !service_) {
    service_.reset();
    return unexpected(StoreError::storage_not_accessible(error ? error->message : kNoSecret));
  }
  return service_.get();
}

Result<void, StoreError> SecretServiceStore::set(const Credential& key,
                                                 std::span<const unsigned char> secret) {
  auto service = connect(Session::kOpen);
  if (!service) return unexpected(service.error());
  auto matches = search(*service, key);
  if (!matches) return unexpected(matches.error());

  if (matches->unlocked != nullptr) {
    // Changing the item in place keeps its identity, label and place.
    ValuePtr value = borrowed_value(secret);
    GError* raw_error = nullptr;
    secret_item_set_secret_sync(matches->unlocked, value.get(), nullptr, &raw_error);
    ErrorPtr error(raw_error);
    if (!error) return {};
    // Deleted since the search: the secret goes into a new item, as if the search had found
    // none, rather than being lost.
    if (!item_gone(error.get())) return unexpected(failure(error.get()));
  }
  if (matches->any_locked) return unexpected(StoreError::storage_not_accessible(kLockedItem));
  return create_in_default_collection(*service, key, secret);
}

Result<void, StoreError> SecretServiceStore::get(const Credential& key, SecretBuffer& secret) {
  // The session is opened beside the search, not before it.
  auto service = connect(Session::kLater);
  if (!service) return unexpected(service.error());
  auto matches = search_opening_session(*service, key);
  for (int searches = 1;; ++searches) {
    if (!matches) return unexpected(matches.error());
    if (matches->unlocked == nullptr) {
      if (matches->any_locked) return unexpected(StoreError::storage_not_accessible(kLockedItem));
      return unexpected(StoreError::not_found());
    }
    GError* raw_error = nullptr;
    secret_item_load_secret_sync(matches->unlocked, nullptr, &raw_error);
    ErrorPtr error(raw_error);
    if (!error) break;
    // Deleted since the search. Searching again tells nothing stored (the usual case) from an
    // item that a set made after that delete; a provider that keeps answering so for an item it
    // still lists gets its error reported, after a few tries.
    if (!item_gone(error.get()) || searches == kTriesForVanishingItems) {
      return unexpected(failure(error.get()));
    }
    matches = search(*service, key);
  }
  // The value lives in libsecret's own memory, which it zeroes when the last reference (ours,
  // then the item's) goes; the bytes are copied once, into the caller's buffer.
  ValuePtr value(secret_item_get_secret(matches->unlocked));
  if (!value) return unexpected(StoreError::platform_failure(kNoSecret));
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  if (!secret.append({reinterpret_cast<const unsigned char*>(bytes), length})) {
    return unexpected(StoreError::platform_failure(kOutOfMemory));
  }
  return {};
}

Result<void, StoreError> SecretServiceStore::remove(const Credential& key) {
  auto service = connect(Session::kOpen);
  if (!service) return unexpected(service.error());
  auto matches = search(*service, key);
  if (!matches) return unexpected(matches.error());
  if (matches->items == nullptr) return unexpected(StoreError::not_found());
  // All or nothing: deleting the unlocked matches and leaving a locked one would report done
  // while the secret is still stored.
  if (matches->any_locked) return unexpected(StoreError::storage_not_accessible(kLockedItem));

  // An item that another run deleted after our search is as good as deleted by us. When that
  // run took every item found, nothing was left stored for this one to remove.
  bool removed_any = false;
  for (GList* node = matches->items.get(); node != nullptr; node = node->next) {
    GError* raw_error = nullptr;
    secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &raw_error);
    ErrorPtr error(raw_error);
    if (!error) {
      removed_any = true;
    } else if (!item_gone(error.get())) {
      return unexpected(failure(error.get()));
    }
  }
  if (!removed_any) return unexpected(StoreError::not_found());
  return {};
}

Result<std::unique_ptr<Store>, StoreError> open_platform_store() {
  // GLib's log (libsecret's and GDBus's warnings and criticals) goes nowhere: a failure that
  // matters comes back as a GError and becomes the run's own line. Set once, before any call.
  g_log_set_writer_func(discard_log_entry, nullptr, nullptr);
  // libsecret connects lazily, so there is nothing here that could fail.
  return std::unique_ptr<Store>(std::make_unique<SecretServiceStore>());
}

}  // namespace tamrix::vault
