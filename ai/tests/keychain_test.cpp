// API keys against a real Secret Service (gnome-keyring in a throw-away session).
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "glyfo_ai/keychain.hpp"

namespace glyfo_ai::test {
namespace {

using glyfo_core::settings::ProviderId;

// The attributes any other Secret Service tool would use to find our items.
const SecretSchema plain_schema = [] {
  // SecretSchema{} zeroes every attribute slot; the entry with a null name at index 2 ends the
  // list, so only service and account take part in matching.
  SecretSchema s{};
  s.name = "org.freedesktop.Secret.Generic";
  // SECRET_SCHEMA_DONT_MATCH_NAME lets lookups with this schema find items whatever schema name
  // they were stored under, so the test can find the writer's items by service and account alone.
  s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return s;
}();

// These deleters let unique_ptr release the hash table and the secret value on every return,
// including the early return of a failed ASSERT.
struct TableDeleter {
  void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
struct ValueDeleter {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};

// The table holds pointers, not copies: keys and values are literals or the caller's account
// string, which must outlive the table. No free functions are given, so unref frees only the table
// itself.
std::unique_ptr<GHashTable, TableDeleter> attributes(const char* account) {
  std::unique_ptr<GHashTable, TableDeleter> table(g_hash_table_new(g_str_hash, g_str_equal));
  // const_cast only fits GHashTable's non-const gpointer; nothing writes through these pointers.
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>("dev.glyfo.app"));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account));
  return table;
}

// Stores raw bytes as the item's secret, bypassing our writer.
void store_raw(const char* account, std::string_view bytes) {
  // The length is passed explicitly, so the empty string and bytes that are not UTF-8 are stored
  // exactly as given.
  std::unique_ptr<SecretValue, ValueDeleter> value(
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream"));
  GError* error = nullptr;
  // The temporary table from attributes(account) lives until the end of the full expression, which
  // covers the whole synchronous call.
  ASSERT_TRUE(secret_password_storev_binary_sync(&plain_schema, attributes(account).get(),
                                                 SECRET_COLLECTION_DEFAULT, "raw", value.get(),
                                                 nullptr, &error));
  ASSERT_EQ(error, nullptr);
}

// Asks the Secret Service itself (SearchItems over D-Bus): libsecret's own search leaks a
// little inside the items it builds for every match, which the address sanitizer reports.
std::size_t items_for(const char* account) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // On a bus or call failure the test is marked failed and 0 is returned.
  if (bus == nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return 0;
  }
  GVariantBuilder wanted;
  // The a{ss} dictionary is the attribute match SearchItems takes; service and account mirror
  // attributes().
  g_variant_builder_init(&wanted, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&wanted, "{ss}", "service", "dev.glyfo.app");
  g_variant_builder_add(&wanted, "{ss}", "account", account);
  // g_variant_new consumes the builder, so it needs no clear. GDBus checks the reply against
  // (aoao) and fails the call on any other shape.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "SearchItems", g_variant_new("(a{ss})", &wanted), G_VARIANT_TYPE("(aoao)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return 0;
  }
  // The reply holds two path arrays, unlocked items then locked ones; both are counted, so an item
  // is found whether or not its collection is unlocked.
  GVariant* unlocked = g_variant_get_child_value(reply, 0);
  GVariant* locked = g_variant_get_child_value(reply, 1);
  const std::size_t count = g_variant_n_children(unlocked) + g_variant_n_children(locked);
  g_variant_unref(unlocked);
  g_variant_unref(locked);
  g_variant_unref(reply);
  return count;
}

// The key read back; a keyring failure fails the test.
std::optional<std::string> stored(ProviderId provider) {
  auto key = keychain::read(provider);
  EXPECT_TRUE(key.has_value()) << key.error();
  // After a recorded read error this returns nullopt, so the caller's comparison sees no key.
  return key ? *key : std::nullopt;
}

class Keychain : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("GLYFO_SESSION_ROOT") == nullptr) {
      GTEST_SKIP() << "runs only inside scripts/with-session.sh, never on a real keyring";
    }
    // Both providers start each test with no item, whatever ran before; removing an item that is
    // not there succeeds, as the end of WriteReadReplaceRemove checks.
    ASSERT_TRUE(keychain::remove(ProviderId::anthropic).has_value());
    ASSERT_TRUE(keychain::remove(ProviderId::vek).has_value());
  }
};

TEST_F(Keychain, WriteReadReplaceRemove) {
  EXPECT_EQ(stored(ProviderId::anthropic), std::optional<std::string>{});

  ASSERT_TRUE(keychain::write(ProviderId::anthropic, " sk-test-123456 ").has_value());
  EXPECT_EQ(stored(ProviderId::anthropic),
            std::optional<std::string>(" sk-test-123456 "));  // untrimmed, as given
  // Items are told apart by account, so writing one provider leaves the other empty.
  EXPECT_EQ(stored(ProviderId::vek), std::optional<std::string>{});

  ASSERT_TRUE(keychain::write(ProviderId::anthropic, "sk-test-654321").has_value());
  EXPECT_EQ(stored(ProviderId::anthropic), std::optional<std::string>("sk-test-654321"));
  // Counting over D-Bus sees a duplicate that a read returning one match would hide.
  EXPECT_EQ(items_for("anthropic"), 1U);  // replaced in place, not added beside

  // Found by service and account alone, as other tools would look.
  GError* error = nullptr;
  gchar* seen = secret_password_lookupv_sync(&plain_schema, attributes("anthropic").get(),
                                             nullptr, &error);
  ASSERT_NE(seen, nullptr);
  EXPECT_STREQ(seen, "sk-test-654321");
  // The looked-up password is allocated for the caller and freed here.
  secret_password_free(seen);

  ASSERT_TRUE(keychain::remove(ProviderId::anthropic).has_value());
  EXPECT_EQ(stored(ProviderId::anthropic), std::optional<std::string>{});
  EXPECT_EQ(items_for("anthropic"), 0U);
  EXPECT_TRUE(keychain::remove(ProviderId::anthropic).has_value());  // nothing left: still fine
}

TEST_F(Keychain, WriteReplacesAnItemAnotherToolCreated) {
  // The item is made with libsecret directly, as another tool would; write must replace it rather
  // than add a second one.
  store_raw("vek", "sk-test-old");
  ASSERT_EQ(items_for("vek"), 1U);
  ASSERT_TRUE(keychain::write(ProviderId::vek, "sk-test-123456").has_value());
  EXPECT_EQ(items_for("vek"), 1U);
  EXPECT_EQ(stored(ProviderId::vek), std::optional<std::string>("sk-test-123456"));
}

TEST_F(Keychain, EmptyOrBrokenDataReadsAsNoKey) {
  // Each pass overwrites the same item. Both the empty value and the invalid bytes must read as no
  // key and not as an error, since stored() also expects no error.
  for (const std::string_view data : {std::string_view(""), std::string_view("\xff\xfe\x80", 3)}) {
    store_raw("vek", data);
    EXPECT_EQ(stored(ProviderId::vek), std::optional<std::string>{});
  }
  // Valid multi-byte UTF-8 stored the same raw way reads back unchanged, so the raw path is not
  // what empties the cases above.
  store_raw("vek", "sk-test-äöü-🔑");
  EXPECT_EQ(stored(ProviderId::vek), std::optional<std::string>("sk-test-äöü-🔑"));
}

TEST(KeyHint, FourBulletsAndTheLastFourCharacters) {
  // The last four are counted in characters, not bytes: "key-äöü🔑" keeps four code points. Keys of
  // four characters or fewer appear whole after the bullets, and an empty key gives only the
  // bullets.
  const std::pair<const char*, const char*> cases[] = {
      {"sk-test-123456", "••••3456"},
      {"abc", "••••abc"},
      {"", "••••"},
      {"key-äöü🔑", "••••äöü🔑"},
      {"abcd", "••••abcd"},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(keychain::hint(key), expected) << key;
}

}  // namespace
}  // namespace glyfo_ai::test
