/*
 * Points the session bus at a socket path that does not exist, so KeyringSecretStore can reach no
 * Secret Service. Saving and clearing must both fail with the platform's access error, saving with
 * an extra leading phrase. Asking whether a password exists, or reading it, reports no password
 * instead of failing.
 */
#include "secrets/keyring_secret_store.h"
#include "secrets/passwords.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora {
namespace {

TEST(KeyringStore, AnUnreachableSecretServiceIsReportedAndReadsAsNoPassword)
{
    // A session bus address that leads nowhere: the state of a desktop without a keyring.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-bus", 1);
    KeyringSecretStore store;
    auto stored = db_set_password(store, "c0ffee01", "x");
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().message.rfind("บันทึกลง Keychain ไม่ได้: Couldn't access platform secure storage: ", 0), 0u)
        << stored.error().message;
    auto cleared = db_set_password(store, "c0ffee01", "");
    ASSERT_FALSE(cleared.ok());
    EXPECT_EQ(cleared.error().message.rfind("Couldn't access platform secure storage: ", 0), 0u) << cleared.error().message;
    EXPECT_FALSE(db_has_password(store, "c0ffee01"));
    EXPECT_EQ(get_secret(store, "c0ffee01"), std::nullopt);
}

} // namespace
} // namespace velmora
