// The Secret Service credential store against a real gnome-keyring (testing/with-keyring).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/credential_store_secret.h"

namespace qv::platform {
namespace {

// Only the exact value "1" counts; an unset variable or another value makes the tests skip.
bool in_private_keyring() {
  const char* flag = std::getenv("QV_IN_KEYRING_SESSION");
  return flag && std::string(flag) == "1";
}

// Never touch the keyring of the person running the tests.
#define REQUIRE_PRIVATE_KEYRING()                                                      \
  if (!in_private_keyring()) GTEST_SKIP() << "needs testing/with-keyring (private keyring)"

// Reads the item the way any other Secret Service client would: by the attributes alone.
std::optional<std::string> lookup_by_attributes(const char* service, const char* account) {
  // With DONT_MATCH_NAME the schema name is left out of the search, so an item stored under a
  // different schema name is found too. The unused rest of the static attribute array is zero,
  // which ends the list.
  static const SecretSchema any_schema = {
      "any", SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  GError* error = nullptr;
  // The last null ends the variadic list of attribute pairs. A null result means "no match" only
  // if no error was set, so the error is checked first.
  gchar* found = secret_password_lookup_sync(&any_schema, nullptr, &error, "service", service, "account", account,
                                             nullptr);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return std::nullopt;
  }
  if (!found) return std::nullopt;
  // Copied before the release, because secret_password_free clears the memory as well as freeing
  // it.
  std::string value(found);
  secret_password_free(found);
  return value;
}

// Clears the default entry before and after each test, so that no test depends on what another one
// stored.
class SecretStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp, so outside the private keyring the remove below is not reached
    // and the test body does not run.
    REQUIRE_PRIVATE_KEYRING();
    ASSERT_TRUE(store.remove().ok());
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped, so the check is needed again; without it this line
    // would delete an entry from the user's own keyring.
    if (in_private_keyring()) (void)store.remove();
  }
  SecretServiceCredentialStore store;
};

TEST_F(SecretStore, MissingEntryReadsAsNothingAndDeletesAsSuccess) {
  // The result has two layers: the outer one tells whether the store could be asked, the inner
  // optional whether an entry exists. A missing entry is a success with an empty optional.
  auto read = store.read();
  ASSERT_TRUE(read.ok()) << read.error().text;
  EXPECT_FALSE(read->has_value());
  EXPECT_TRUE(store.remove().ok());
}

TEST_F(SecretStore, WriteReplaceAndDeleteTheOneEntry) {
  ASSERT_TRUE(store.write("first-token").ok());
  EXPECT_EQ(store.read().value(), "first-token");
  ASSERT_TRUE(store.write("second-token").ok());
  EXPECT_EQ(store.read().value(), "second-token");
  // One item under the application's service and account, visible to other clients.
  EXPECT_EQ(lookup_by_attributes("com.quorvantix.app", "supabase-refresh-token"), "second-token");

  ASSERT_TRUE(store.remove().ok());
  EXPECT_FALSE(store.read().value().has_value());
  EXPECT_EQ(lookup_by_attributes("com.quorvantix.app", "supabase-refresh-token"), std::nullopt);
  EXPECT_TRUE(store.remove().ok());
}

TEST_F(SecretStore, KeepsLongAndNonAsciiSecretsExactly) {
  // 8192 ASCII bytes followed by multi-byte UTF-8 and the control byte 0x01, so truncation or
  // re-encoding would show up in the comparison. The "-" after \x01 also ends the hex escape.
  std::string secret(8192, 'x');
  secret += "토큰-\x01-end";
  ASSERT_TRUE(store.write(secret).ok());
  EXPECT_EQ(store.read().value(), secret);
}

TEST_F(SecretStore, OtherAccountsAreSeparateEntries) {
  // Same service, different account: removing this entry must leave the default one alone. It is
  // removed within the test because TearDown only cleans up the default account.
  SecretServiceCredentialStore other("com.quorvantix.app", "another-account");
  ASSERT_TRUE(store.write("mine").ok());
  ASSERT_TRUE(other.write("theirs").ok());
  ASSERT_TRUE(other.remove().ok());
  EXPECT_EQ(store.read().value(), "mine");
}

TEST(SecretStoreWithoutBus, EveryCallFailsInsteadOfReadingAsEmpty) {
  REQUIRE_PRIVATE_KEYRING();
  // GLib keeps the session bus connection for the process, so the calls without a bus run
  // in a freshly started copy of this test program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child points the bus address at a socket path that does not exist before its first call,
  // then exits with 0 only if read, write and remove all failed. It prints the error texts to
  // stderr, where the matchers check how each begins and that the token is not among them.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-test-bus", 1);
        SecretServiceCredentialStore store;
        auto read = store.read();
        auto written = store.write("token-that-must-not-leak");
        auto removed = store.remove();
        const bool all_failed = !read.ok() && !written.ok() && !removed.ok();
        if (!read.ok()) std::fprintf(stderr, "read: %s\n", read.error().text.c_str());
        if (!written.ok()) std::fprintf(stderr, "write: %s\n", written.error().text.c_str());
        if (!removed.ok()) std::fprintf(stderr, "remove: %s\n", removed.error().text.c_str());
        std::_Exit(all_failed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(::testing::ContainsRegex("read: cannot reach the Secret Service"),
                       ::testing::HasSubstr("write: cannot reach"), ::testing::HasSubstr("remove: cannot reach"),
                       ::testing::Not(::testing::HasSubstr("token-that-must-not-leak"))));
}

// Runs only in a keyring session of its own (see CMakeLists.txt): the lock stays.
TEST(LockedKeyring, IsAnErrorNeverAMissingEntry) {
  // Any value of this second variable will do, whereas the first one must be "1".
  const char* disposable = std::getenv("QV_DISPOSABLE_KEYRING");
  if (!in_private_keyring() || !disposable) GTEST_SKIP() << "needs a disposable keyring session";
  SecretServiceCredentialStore store;
  // The entry has to exist before the lock, so that a later read answering "nothing stored" would
  // be plainly false.
  ASSERT_TRUE(store.write("stored-before-lock").ok());

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  // The call returns the number of objects it locked; 1 stands for the collection just looked up.
  ASSERT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
  // Frees the list nodes only; the reference to the collection is dropped separately on the next
  // line.
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);

  // All three calls must fail with a text that mentions the lock. If read() returned an empty
  // optional here, a caller could not tell a locked keyring from a missing entry.
  auto read = store.read();
  ASSERT_FALSE(read.ok()) << "a locked keyring must not read as an entry or as none";
  EXPECT_NE(read.error().text.find("locked"), std::string::npos) << read.error().text;
  auto written = store.write("new-token");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().text.find("locked"), std::string::npos);
  auto removed = store.remove();
  ASSERT_FALSE(removed.ok());
  EXPECT_NE(removed.error().text.find("locked"), std::string::npos);
}

}  // namespace
}  // namespace qv::platform
