#include "platform/keychain/secret_service_keychain.h"

#include "platform/desktop/session_bus.h"
#include "platform/desktop/workspace.h"
#include "platform/keychain/file_keychain.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace keychain {
namespace {

constexpr const char* kSecretsBusName = "org.freedesktop.secrets";
// A service that does not answer within this is taken as absent.
constexpr int kConnectLimitMs = SecretServiceKeychain::kConnectLimitMs;

const SecretSchema* GenericSchema() {
  static const SecretSchema schema = {"com.orbenix.Truvane.GenericPassword",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

const SecretSchema* NetworkSchema() {
  static const SecretSchema schema = {"org.gnome.keyring.NetworkPassword",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"domain", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"object", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                       {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"authtype", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

Attributes NewAttributes() {
  return Attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
}
void Put(GHashTable* t, const char* key, const std::string& value) {
  g_hash_table_insert(t, g_strdup(key), g_strdup(value.c_str()));
}

Attributes GenericAttributes(const std::string& service, const std::string& account) {
  auto attrs = NewAttributes();
  Put(attrs.get(), "service", service);
  Put(attrs.get(), "account", account);
  return attrs;
}

// Every GError ends here: logged nowhere, told apart from "not found" by the caller. A
// collection the service says is locked is no failure of the service.
Status Failed(GError* error) {
  const bool locked = error != nullptr && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
  if (error) g_error_free(error);
  return locked ? kLocked : kNotAvailable;
}

// Whether a person can answer the service's unlock prompt.
bool MayPrompt() {
  return desktop::WorkspaceSlot::Get().HasDisplay();
}

struct ItemsFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using Items = std::unique_ptr<GList, ItemsFree>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using SecretBytes = std::unique_ptr<SecretValue, ValueUnref>;

// One item found, with its secret when it could be read.
struct FoundItem {
  SecretItem* item = nullptr;  // held by the search's list
  SecretBytes secret;
};

// Every item of the schema with these attributes, in any collection, and what the search
// came to: kNoErr when at least one could be read, kLocked when every one found stays
// locked, kItemNotFound when there is none. A locked one is unlocked first where a person
// can answer the prompt. Only the readable items are handed back.
Status SearchItems(const SecretSchema* schema, GHashTable* attrs, Items& list,
                   std::vector<FoundItem>& readable) {
  readable.clear();
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) return Failed(error);
  const auto flags =
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (MayPrompt() ? SECRET_SEARCH_UNLOCK : 0));
  list.reset(secret_service_search_sync(service, schema, attrs, flags, nullptr, &error));
  g_object_unref(service);
  if (error) return Failed(error);
  if (list == nullptr) return kItemNotFound;
  // Every secret in one call; an item left out (locked, as far as the item's cached flag
  // knows) is asked for alone below.
  GError* secretsError = nullptr;
  if (!secret_item_load_secrets_sync(list.get(), nullptr, &secretsError) && secretsError)
    g_error_free(secretsError);
  // Why nothing could be read, when something was found: locked, or unreadable otherwise.
  Status unreadable = kItemNotFound;
  for (GList* l = list.get(); l != nullptr; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    // The secret is asked for, not the item's cached Locked flag, which an unlock made by
    // the search may leave stale: a locked item answers with an error.
    GError* secretError = nullptr;
    SecretBytes secret(secret_item_get_secret(item));
    if (secret == nullptr && secret_item_load_secret_sync(item, nullptr, &secretError))
      secret.reset(secret_item_get_secret(item));
    if (secret != nullptr) {
      readable.push_back({item, std::move(secret)});
      continue;
    }
    const Status s = secretError ? Failed(secretError) : kLocked;
    if (s == kLocked || secret_item_get_locked(item)) {
      unreadable = kLocked;
    } else if (unreadable == kItemNotFound) {
      unreadable = s;
    }
  }
  return readable.empty() ? unreadable : kNoErr;
}

// Where a new item goes (the default collection) cannot take it without an unlock that no
// person is there to give: answered at once instead of through a prompt nobody sees.
Status CheckDefaultCollectionWritable() {
  if (MayPrompt()) return kNoErr;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) return Failed(error);
  SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, &error);
  g_object_unref(service);
  if (error) return Failed(error);
  // None yet: the service makes one, and asks for its password only where it must.
  if (collection == nullptr) return kNoErr;
  const bool locked = secret_collection_get_locked(collection);
  g_object_unref(collection);
  return locked ? kLocked : kNoErr;
}

constexpr std::array<std::pair<values::FourCharCode, const char*>, 7> kProtocolNames = {{
    {kProtocolFTP, "ftp"},
    {kProtocolFTPS, "ftps"},
    {kProtocolFTPAccount, "ftp-account"},
    {kProtocolHTTP, "http"},
    {kProtocolHTTPS, "https"},
    {kProtocolHTTPProxy, "http-proxy"},
    {kProtocolFTPProxy, "ftp-proxy"},
}};

std::string AuthTypeName(values::FourCharCode code) {
  return code == kAuthenticationDefault ? "default" : values::FourCCString(code);
}
values::FourCharCode AuthTypeCode(const char* name) {
  if (name == nullptr || std::string_view(name) == "default") return kAuthenticationDefault;
  const std::string_view s(name);
  if (s.size() != 4) return kAuthenticationDefault;
  return values::FourCCFromBytes(s[0], s[1], s[2], s[3]);
}

// Whether the service owns its name on the bus, or can be started there; `whyNot` says
// why not.
bool NameAnswers(GDBusConnection* bus, std::string& whyNot) {
  GError* error = nullptr;
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", kSecretsBusName), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, kConnectLimitMs, nullptr, &error);
  if (owned == nullptr) {
    whyNot = std::string("the session bus did not answer (") + error->message + ")";
    g_error_free(error);
    return false;
  }
  gboolean hasOwner = FALSE;
  g_variant_get(owned, "(b)", &hasOwner);
  g_variant_unref(owned);
  if (hasOwner) return true;
  // Not running yet: a desktop starts it on demand when it is activatable.
  GVariant* names = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kConnectLimitMs, nullptr, &error);
  if (names == nullptr) {
    whyNot = std::string("the session bus did not answer (") + error->message + ")";
    g_error_free(error);
    return false;
  }
  bool found = false;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(names, "(as)", &iter);
  while (g_variant_iter_loop(iter, "&s", &name)) {
    if (std::string_view(name) == kSecretsBusName) found = true;
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);
  if (!found) whyNot = "no Secret Service runs on the session bus, and none can be started there";
  return found;
}

// The service with a session open, or null within kConnectLimitMs. libsecret's own call
// has no limit but the bus's 25 s for each of its calls (the service's properties, then
// the session), so it runs on a context of this thread's own that gives up when the limit
// passes.
SecretService* ServiceWithin(std::string& whyNot) {
  struct Answer {
    SecretService* service = nullptr;
    GError* error = nullptr;
    bool done = false;
  };
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  Answer answer;
  secret_service_get(
      SECRET_SERVICE_OPEN_SESSION, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* a = static_cast<Answer*>(data);
        a->service = secret_service_get_finish(result, &a->error);
        a->done = true;
      },
      &answer);
  bool late = false;
  GSource* limit = g_timeout_source_new(kConnectLimitMs);
  g_source_set_callback(
      limit,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &late, nullptr);
  g_source_attach(limit, context);
  while (!answer.done && !late) g_main_context_iteration(context, TRUE);
  // A cancelled call still answers, with an error, on this context: the answer is waited
  // for, so that nothing is left to write into it once this returns.
  if (!answer.done) g_cancellable_cancel(cancellable);
  while (!answer.done) g_main_context_iteration(context, TRUE);
  g_source_destroy(limit);
  g_source_unref(limit);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (answer.service != nullptr) return answer.service;
  if (late) {
    whyNot = "the Secret Service on the session bus did not answer within " +
             std::to_string(kConnectLimitMs / 1000) + " seconds";
  } else {
    whyNot = std::string("the Secret Service on the session bus refused a session (") +
             (answer.error ? answer.error->message : "no reason given") + ")";
  }
  if (answer.error) g_error_free(answer.error);
  return nullptr;
}

}  // namespace

std::string SecretServiceKeychain::ProtocolName(values::FourCharCode protocol) {
  for (const auto& [code, name] : kProtocolNames) {
    if (code == protocol) return name;
  }
  std::string text = values::FourCCString(protocol);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

values::FourCharCode SecretServiceKeychain::ProtocolCode(const std::string& name) {
  for (const auto& [code, known] : kProtocolNames) {
    if (name == known) return code;
  }
  if (name.empty() || name.size() > 4) return 0;
  std::string padded = name;
  padded.resize(4, ' ');
  return values::FourCCFromBytes(padded[0], padded[1], padded[2], padded[3]);
}

std::unique_ptr<SecretServiceKeychain> SecretServiceKeychain::Connect(std::string* whyNot) {
  std::string why;
  struct Tell {
    std::string& why;
    std::string* out;
    ~Tell() {
      if (out) *out = why;
    }
  } tell{why, whyNot};
  // The bus the desktop's notices go to. A session that does not announce its bus in the
  // environment still has one at $XDG_RUNTIME_DIR/bus, where GLib looks by itself, and its
  // keyring answers there. Without either GLib would launch a bus of its own through X11.
  if (desktop::SessionBusAddress().empty()) {
    why = "no session bus is set (DBUS_SESSION_BUS_ADDRESS) or found ($XDG_RUNTIME_DIR/bus)";
    return nullptr;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    why = std::string("the session bus could not be reached (") + error->message + ")";
    g_error_free(error);
    return nullptr;
  }
  const bool answers = NameAnswers(bus, why);
  g_object_unref(bus);
  if (!answers) return nullptr;
  SecretService* service = ServiceWithin(why);
  if (service == nullptr) return nullptr;
  // libsecret keeps it for every later call.
  g_object_unref(service);
  return std::unique_ptr<SecretServiceKeychain>(new SecretServiceKeychain());
}

Status SecretServiceKeychain::AddGenericPassword(const std::string& service, const std::string& account,
                                                 const values::Bytes& data) {
  std::lock_guard lock(mutex_);
  auto attrs = GenericAttributes(service, account);
  Items list;
  std::vector<FoundItem> found;
  const Status s = SearchItems(GenericSchema(), attrs.get(), list, found);
  if (s == kNoErr) return kDuplicateItem;
  // One that is there but locked is no room for another.
  if (s != kItemNotFound) return s;
  if (const Status writable = CheckDefaultCollectionWritable(); writable != kNoErr) return writable;
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                        static_cast<gssize>(data.size()), "application/octet-stream");
  GError* error = nullptr;
  const gboolean stored = secret_password_storev_binary_sync(
      GenericSchema(), attrs.get(), SECRET_COLLECTION_DEFAULT, service.c_str(), value, nullptr, &error);
  secret_value_unref(value);
  return stored ? kNoErr : Failed(error);
}

Status SecretServiceKeychain::FindGenericPassword(const std::string& service, const std::string& account,
                                                  values::Bytes& data) {
  std::lock_guard lock(mutex_);
  auto attrs = GenericAttributes(service, account);
  Items list;
  std::vector<FoundItem> found;
  const Status s = SearchItems(GenericSchema(), attrs.get(), list, found);
  if (s != kNoErr) return s;
  gsize length = 0;
  const gchar* bytes = secret_value_get(found.front().secret.get(), &length);
  data.assign(reinterpret_cast<const std::uint8_t*>(bytes),
              reinterpret_cast<const std::uint8_t*>(bytes) + length);
  return kNoErr;
}

Status SecretServiceKeychain::ReplaceGenericPassword(const std::string& service, const std::string& account,
                                                     const values::Bytes& data) {
  std::lock_guard lock(mutex_);
  auto attrs = GenericAttributes(service, account);
  Items list;
  std::vector<FoundItem> found;
  const Status s = SearchItems(GenericSchema(), attrs.get(), list, found);
  if (s != kNoErr) return s;
  // The item read is the one written: the one FindGenericPassword answers with.
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                        static_cast<gssize>(data.size()), "application/octet-stream");
  GError* error = nullptr;
  const gboolean stored = secret_item_set_secret_sync(found.front().item, value, nullptr, &error);
  secret_value_unref(value);
  return stored ? kNoErr : Failed(error);
}

Status SecretServiceKeychain::DeleteGenericPassword(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  auto attrs = GenericAttributes(service, account);
  Items list;
  std::vector<FoundItem> found;
  const Status s = SearchItems(GenericSchema(), attrs.get(), list, found);
  if (s != kNoErr) return s;
  for (const FoundItem& f : found) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(f.item, nullptr, &error)) return Failed(error);
  }
  // Copies that stayed locked are still there.
  return found.size() == g_list_length(list.get()) ? kNoErr : kLocked;
}

Status SecretServiceKeychain::AddInternetPassword(const InternetPassword& item) {
  {
    std::vector<InternetPassword> found;
    InternetQuery query{item.server, item.protocol, item.account, item.port, item.authenticationType};
    const Status s = FindInternetPasswords(query, found);
    if (s != kNoErr && s != kItemNotFound) return s;
    for (const auto& f : found) {
      if (f.path == item.path) return kDuplicateItem;
    }
  }
  std::lock_guard lock(mutex_);
  if (const Status writable = CheckDefaultCollectionWritable(); writable != kNoErr) return writable;
  auto attrs = NewAttributes();
  Put(attrs.get(), "server", item.server);
  Put(attrs.get(), "user", item.account);
  Put(attrs.get(), "object", item.path);
  Put(attrs.get(), "protocol", ProtocolName(item.protocol));
  Put(attrs.get(), "authtype", AuthTypeName(item.authenticationType));
  if (item.port != 0) Put(attrs.get(), "port", std::to_string(item.port));
  GError* error = nullptr;
  const gboolean stored =
      secret_password_storev_sync(NetworkSchema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                  item.server.c_str(), item.password.c_str(), nullptr, &error);
  return stored ? kNoErr : Failed(error);
}

Status SecretServiceKeychain::FindInternetPasswords(const InternetQuery& query,
                                                    std::vector<InternetPassword>& found) {
  std::lock_guard lock(mutex_);
  found.clear();
  // Searched by server and protocol only; the optional fields are compared here, so an
  // item another program stored without a port or an authentication type is still seen.
  auto attrs = NewAttributes();
  if (query.server) Put(attrs.get(), "server", *query.server);
  Put(attrs.get(), "protocol", ProtocolName(query.protocol));
  Items list;
  std::vector<FoundItem> readable;
  const Status s = SearchItems(NetworkSchema(), attrs.get(), list, readable);
  if (s != kNoErr) return s;
  std::vector<std::pair<guint64, InternetPassword>> matches;
  for (const FoundItem& f : readable) {
    GHashTable* a = secret_item_get_attributes(f.item);
    auto text = [a](const char* key) {
      const auto* v = static_cast<const char*>(g_hash_table_lookup(a, key));
      return v ? std::string(v) : std::string();
    };
    InternetPassword item;
    item.server = text("server");
    item.account = text("user");
    item.path = text("object");
    item.protocol = ProtocolCode(text("protocol"));
    item.authenticationType = AuthTypeCode(static_cast<const char*>(g_hash_table_lookup(a, "authtype")));
    const std::string port = text("port");
    const long portNumber = port.empty() ? 0 : std::strtol(port.c_str(), nullptr, 10);
    item.port = portNumber > 0 && portNumber <= 0xFFFF ? static_cast<std::uint16_t>(portNumber) : 0;
    g_hash_table_unref(a);
    if (query.account && item.account != *query.account) continue;
    if (query.port && item.port != *query.port) continue;
    if (query.authenticationType && item.authenticationType != *query.authenticationType) continue;
    gsize length = 0;
    const gchar* secret = secret_value_get(f.secret.get(), &length);
    item.password.assign(secret, length);
    matches.emplace_back(secret_item_get_created(f.item), std::move(item));
  }
  // Creation times have whole seconds: items made in the same second keep a fixed order.
  std::sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second.account, a.second.port, a.second.path, a.second.password) <
           std::tie(b.first, b.second.account, b.second.port, b.second.path, b.second.password);
  });
  for (auto& m : matches) found.push_back(std::move(m.second));
  return found.empty() ? kItemNotFound : kNoErr;
}

std::unique_ptr<Keychain> OpenUserKeychain() {
  if (auto service = SecretServiceKeychain::Connect()) return service;
  return FileKeychain::OpenDefault();
}

std::vector<std::unique_ptr<Keychain>> OpenUserKeychains(std::string* choice) {
  std::vector<std::unique_ptr<Keychain>> all;
  std::string whyNot;
  if (auto service = SecretServiceKeychain::Connect(&whyNot)) all.push_back(std::move(service));
  all.push_back(FileKeychain::OpenDefault());
  if (choice) {
    *choice = all.size() > 1
                  ? "Passwords are kept in the desktop's keyring: the Secret Service answers on "
                    "the session bus."
                  : "Passwords are kept in the " + all.front()->Description() + ": " + whyNot + ".";
  }
  return all;
}

}  // namespace keychain
