// Runs against a real Secret Service: CTest starts it inside a private D-Bus session with a
// throw-away, unlocked GNOME Keyring (see CMakeLists.txt).
#include "base/uuid.h"
#include "secrets/keyring_secret_store.h"
#include "secrets/passwords.h"
#include "store_cases.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

namespace velmora {
namespace {

// The accounts of every item the Secret Service holds for the service "Velmora database".
std::multiset<std::string> stored_accounts()
{
    // The table gets no destroy functions, so the string literals are never freed; the const_cast
    // is needed only because the API takes non-const pointers.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("Velmora database"));
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns every matching item, not only the first, so duplicate items for
    // one connection show up.
    GList* items = secret_password_searchv_sync(nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    std::multiset<std::string> accounts;
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return accounts;
    }
    for (GList* item = items; item; item = item->next) {
        GHashTable* found = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item->data));
        auto const* account = static_cast<char const*>(g_hash_table_lookup(found, "account"));
        // An item without an account attribute counts as the empty account, so it still makes the
        // set non-empty.
        accounts.insert(account ? account : "");
        g_hash_table_unref(found);
    }
    // The caller owns the list and its items, so each item is unreferenced when the list is freed.
    g_list_free_full(items, g_object_unref);
    return accounts;
}

TEST(KeyringStore, PageCommandsKeepOneItemPerConnection)
{
    KeyringSecretStore store;
    // Fresh random ids on each run, so the items this test writes have accounts of their own.
    auto a = uuid_v4_simple().substr(0, 8);
    auto b = uuid_v4_simple().substr(0, 8);
    secrets_test::check_password_commands(store, a, b, [&] {
        std::set<std::string> ids;
        for (auto const& account : stored_accounts()) {
            // insert returns false for an account already seen, which would mean two items exist
            // for one connection.
            EXPECT_TRUE(ids.insert(account).second) << "two items for " << account;
        }
        return ids;
    });
    ASSERT_TRUE(db_set_password(store, b, "").ok());
    // Once b is cleared, the service holds no item at all for this service.
    EXPECT_TRUE(stored_accounts().empty());
}

TEST(KeyringStore, ATestCopyThatAsksForTheRealKeyringLeavesItsDataDirectoryAlone)
{
    char pattern[] = "/tmp/velmora-keyring-XXXXXX";
    std::filesystem::path data_dir = mkdtemp(pattern);
    ::setenv("VELMORA_DATA_DIR", data_dir.c_str(), 1);
    ::setenv("VELMORA_REAL_KEYCHAIN", "1", 1);
    auto conn = uuid_v4_simple().substr(0, 8);
    // With both variables set, open_secret_store picks the keyring even though it is given a data
    // directory.
    auto store = open_secret_store(data_dir);
    ASSERT_TRUE(db_set_password(*store, conn, "s3cret").ok());
    EXPECT_EQ(get_secret(*store, conn), "s3cret");
    EXPECT_EQ(stored_accounts().count(conn), 1u);
    // The missing file shows that the keyring path writes nothing into the data directory.
    EXPECT_FALSE(std::filesystem::exists(data_dir / "secrets.json"));
    // Clearing removes the item, so it does not stay in the keyring after the test.
    ASSERT_TRUE(db_set_password(*store, conn, "").ok());
    std::filesystem::remove_all(data_dir);
}

} // namespace
} // namespace velmora
