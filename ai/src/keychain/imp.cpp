#include "keychain/imp.hpp"

#include <memory>

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <glyfo/build_settings.hpp>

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
using Error = std::unique_ptr<GError, ErrorDeleter>;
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
  if (error) return std::unexpected(fmt::format("The keychain did not answer ({}).", code_of(error)));
  if (!value) return std::optional<std::string>{};

  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  // Empty or broken data is treated as no key at all, so no caller has to tell them apart.
  if (data == nullptr || length == 0) return std::optional<std::string>{};
  if (g_utf8_validate_len(data, length, nullptr) == FALSE) return std::optional<std::string>{};
  return std::optional<std::string>(std::string(data, length));
}

std::expected<void, std::string> write(std::string_view account, std::string_view key) {
  Attributes attributes(account);
  const std::string label = fmt::format("{} API key ({})", glyfo::build::app_id, account);
  Value value(secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain"));
  GError* raw_error = nullptr;
  // Storing over an item with the same attributes replaces its secret in place.
  const gboolean stored = secret_password_storev_binary_sync(
      schema(), attributes.table.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
      nullptr, &raw_error);
  Error error(raw_error);
  if (stored == FALSE || error) {
    return std::unexpected(fmt::format("The keychain did not take the key ({}).", code_of(error)));
  }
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
        fmt::format("The keychain did not remove the key ({}).", code_of(error)));
  }
  return {};
}

}  // namespace glyfo_ai::keychain::imp
