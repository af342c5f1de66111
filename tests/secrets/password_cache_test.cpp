/*
 * Tests PasswordCache against CountingStore, an in-memory store that counts reads and can be made
 * to fail every call. Its get asks the store once per connection and keeps the answer, whether a
 * password was found or not. Its set writes through to the store and then drops what was kept, so
 * the next get reads once more. When get and set are given a DbConn, a read only finds the
 * password if the connection matches the one it was saved with. Failed reads and writes leave
 * nothing kept.
 */
#include "secrets/password_cache.h"

#include <gtest/gtest.h>

#include <map>

namespace velmora {
namespace {

// A store in memory that counts how often it is read and can be made to fail.
class CountingStore final : public SecretStore {
public:
    Result<std::optional<std::string>> read(std::string_view conn) override
    {
        // A failed read is counted too, which the failure test's counts depend on.
        ++reads;
        if (failing)
            return make_error("keyring locked");
        auto found = stored.find(std::string(conn));
        // An absent password is an answer, not an error, and the cache keeps it like a found one.
        return found == stored.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    Status write(std::string_view conn, std::string_view password) override
    {
        if (failing)
            return make_error("keyring locked");
        stored[std::string(conn)] = password;
        return Ok {};
    }
    Status remove(std::string_view conn) override
    {
        if (failing)
            return make_error("keyring locked");
        stored.erase(std::string(conn));
        return Ok {};
    }

    std::map<std::string, std::string> stored;
    bool failing { false };
    int reads { 0 };
};

TEST(PasswordCache, AsksTheStoreOncePerConnectionAbsentPasswordsIncluded)
{
    CountingStore store;
    store.stored["a"] = "one";
    PasswordCache cache;
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(cache.get(store, "a", nullptr), "one");
        EXPECT_EQ(cache.get(store, "b", nullptr), std::nullopt);
    }
    // Six gets, but two reads: one for a and one for b, whose absence is kept too.
    EXPECT_EQ(store.reads, 2);
}

TEST(PasswordCache, SetReplacesOrClearsTheKeptPassword)
{
    CountingStore store;
    store.stored["a"] = "old";
    PasswordCache cache;
    // The first store read: reads is now 1.
    ASSERT_EQ(cache.get(store, "a", nullptr), "old");
    ASSERT_TRUE(cache.set(store, "a", "new", nullptr).ok());
    EXPECT_EQ(cache.get(store, "a", nullptr), "new");
    EXPECT_EQ(cache.get(store, "a", nullptr), "new");
    // An empty password clears the entry; the check after the next get shows the store removed the
    // key instead of storing "".
    ASSERT_TRUE(cache.set(store, "a", "", nullptr).ok());
    EXPECT_EQ(cache.get(store, "a", nullptr), std::nullopt);
    EXPECT_FALSE(store.stored.contains("a"));
    // Each change is read back once, then kept.
    EXPECT_EQ(store.reads, 3);
}

TEST(PasswordCache, TheBindingToTheSavedConnectionIsCheckedOnEveryRead)
{
    CountingStore store;
    PasswordCache cache;
    DbConn saved;
    saved.id = "a";
    saved.kind = "postgres";
    saved.host = "db.example";
    DbConn moved = saved;
    moved.host = "elsewhere.example";
    ASSERT_TRUE(cache.set(store, "a", "pw", &saved).ok());
    EXPECT_EQ(cache.get(store, "a", &saved), "pw");
    // Same id but a different host: no password is returned, and the store is not read again.
    EXPECT_EQ(cache.get(store, "a", &moved), std::nullopt);
    EXPECT_EQ(cache.get(store, "a", &saved), "pw");
    // The only read is the first get after set; the mismatched get costs none.
    EXPECT_EQ(store.reads, 1);
}

TEST(PasswordCache, FailuresAreNotKept)
{
    CountingStore store;
    store.stored["a"] = "one";
    PasswordCache cache;
    store.failing = true;
    // The failed read yields no password and is not kept, so the next get reads again (reads 2).
    EXPECT_EQ(cache.get(store, "a", nullptr), std::nullopt);
    store.failing = false;
    EXPECT_EQ(cache.get(store, "a", nullptr), "one");
    EXPECT_EQ(store.reads, 2);

    // A store that refuses a new password leaves the old one in it, and the cache asks again.
    store.failing = true;
    EXPECT_FALSE(cache.set(store, "a", "new", nullptr).ok());
    store.failing = false;
    // The cache dropped its entry when the set was refused, so this get reads the store (reads 3)
    // and finds the old "one".
    EXPECT_EQ(cache.get(store, "a", nullptr), "one");
    EXPECT_EQ(store.reads, 3);
}

} // namespace
} // namespace velmora
