#include "keychain/imp.hpp"

#include <memory>

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <glyfo/build_settings.hpp>

#include "glyfo_core/text.hpp"

namespace glyfo_ai::keychain::imp {

namespace {

struct ErrorDeleter {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct ValueDeleter {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
struct TableDeleter {
  void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
struct ObjectDeleter {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct ItemListDeleter {
  void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
using Error = std::unique_ptr<GError, ErrorDeleter>;
using Service = std::unique_ptr<SecretService, ObjectDeleter>;
using ItemList = std::unique_ptr<GList, ItemListDeleter>;
using Value = std::unique_ptr<SecretValue, ValueDeleter>;
using Table = std::unique_ptr<GHashTable, TableDeleter>;

// Items are found by service and account alone, as any other tool that wrote them would
// name them, so the schema name is not matched.
const SecretSchema* schema() {
  static const std::string name = fmt::format("{}.ApiKey", glyfo::build::app_id);
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = name.c_str();
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

// The attribute table borrows the strings; they must outlive it.
struct Attributes {
  std::string service{glyfo::build::app_id};
  std::string account;
  Table table{g_hash_table_new(g_str_hash, g_str_equal)};

  explicit Attributes(std::string_view name) : account(name) {
    g_hash_table_insert(table.get(), const_cast<char*>("service"), service.data());
    g_hash_table_insert(table.get(), const_cast<char*>("account"), account.data());
  }
};

int code_of(const Error& error) { return error ? error->code : -1; }

}  // namespace

std::expected<std::optional<std::string>, std::string> read(std::string_view account) {
  Attributes attributes(account);
  GError* raw_error = nullptr;
  Value value(secret_password_lookupv_binary_sync(schema(), attributes.table.get(), nullptr,
                                                  &raw_error));
  Error error(raw_error);
  if (error) return std::unexpected(fmt::format("The keyring did not answer ({}).", code_of(error)));
  if (!value) return std::optional<std::string>{};

  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  // Empty or broken data is treated as no key at all, so no caller has to tell them apart.
  if (data == nullptr || length == 0) return std::optional<std::string>{};
  std::string key(data, length);
  if (!glyfo_core::text::is_utf8(key)) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(key));
}

std::expected<void, std::string> write(std::string_view account, std::string_view key) {
  const auto refused = [](const Error& error) {
    return std::unexpected(fmt::format("The keyring did not take the key ({}).", code_of(error)));
  };
  Attributes attributes(account);
  Value value(secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain"));
  GError* raw_error = nullptr;

  // Every item with this service and account gets the new key, whoever created it (another
  // tool's item carries another schema name, which a plain store would not replace), so a
  // later read cannot find an old key beside the new one.
  Service service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw_error));
  Error error(raw_error);
  if (!service) return refused(error);
  ItemList items(secret_service_search_sync(service.get(), schema(), attributes.table.get(),
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                                                           SECRET_SEARCH_UNLOCK),
                                            nullptr, &raw_error));
  error.reset(raw_error);
  if (error) return refused(error);
  for (GList* at = items.get(); at != nullptr; at = at->next) {
    auto* item = static_cast<SecretItem*>(at->data);
    raw_error = nullptr;
    const gboolean set = secret_item_set_secret_sync(item, value.get(), nullptr, &raw_error);
    error.reset(raw_error);
    if (set == FALSE || error) return refused(error);
  }
  if (items) return {};

  // The label is what keyring managers list the item under.
  const std::string label = fmt::format("Glyfo API key ({})", account);
  raw_error = nullptr;
  const gboolean stored = secret_password_storev_binary_sync(
      schema(), attributes.table.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
      nullptr, &raw_error);
  error.reset(raw_error);
  if (stored == FALSE || error) return refused(error);
  return {};
}

std::expected<void, std::string> remove(std::string_view account) {
  Attributes attributes(account);
  GError* raw_error = nullptr;
  // FALSE without an error means there was nothing to remove, which is what was asked.
  secret_password_clearv_sync(schema(), attributes.table.get(), nullptr, &raw_error);
  Error error(raw_error);
  if (error) {
    return std::unexpected(
        fmt::format("The keyring did not remove the key ({}).", code_of(error)));
  }
  return {};
}

}  // namespace glyfo_ai::keychain::imp
