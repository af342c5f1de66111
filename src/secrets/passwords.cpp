/*
 * Chooses between the file store and the Secret Service store from the environment, and adds the
 * binding of bound_password on top of a store's raw read and write. Every lookup goes through
 * stored_password, which turns a read error or an absent entry into none.
 */
#include "secrets/passwords.h"

#include "base/text.h"
#include "secrets/bound_password.h"
#include "secrets/file_secret_store.h"
#include "secrets/keyring_secret_store.h"

namespace velmora {

bool use_file_secret_store()
{
    // Example: VELMORA_DATA_DIR set alone gives the file store; with VELMORA_REAL_KEYCHAIN also
    // set, or with neither variable set, the keyring is used.
    return env_text("VELMORA_DATA_DIR").has_value() && !env_text("VELMORA_REAL_KEYCHAIN").has_value();
}

std::optional<std::filesystem::path> password_file(std::filesystem::path const& data_dir)
{
    if (!use_file_secret_store())
        return std::nullopt;
    return FileSecretStore::file_in(data_dir);
}

std::unique_ptr<SecretStore> open_secret_store(std::filesystem::path const& data_dir)
{
    if (use_file_secret_store())
        return std::make_unique<FileSecretStore>(data_dir);
    return std::make_unique<KeyringSecretStore>();
}

namespace {

std::optional<std::string> stored_password(SecretStore& store, std::string_view conn, DbConn const* asking)
{
    auto stored = store.read(conn);
    if (!stored.ok() || !stored.value())
        return std::nullopt;
    return password_in(std::move(*stored.value()), asking);
}

} // namespace

std::optional<std::string> get_secret(SecretStore& store, std::string_view conn)
{
    return stored_password(store, conn, nullptr);
}

std::optional<std::string> get_secret(SecretStore& store, DbConn const& conn)
{
    return stored_password(store, conn.id, &conn);
}

Status db_set_password(SecretStore& store, std::string_view conn, std::string_view password, DbConn const* saved_for)
{
    // An empty password never reaches write; it means removal.
    if (password.empty())
        return store.remove(conn);
    if (saved_for)
        return store.write(conn, bound_password_text(password, *saved_for));
    return store.write(conn, password);
}

bool db_has_password(SecretStore& store, std::string_view conn, DbConn const* asking)
{
    // When asking is given, a password bound to another address counts as absent.
    return stored_password(store, conn, asking).has_value();
}

} // namespace velmora
