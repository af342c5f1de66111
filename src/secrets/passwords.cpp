#include "secrets/passwords.h"

#include "base/text.h"
#include "secrets/file_secret_store.h"
#include "secrets/keyring_secret_store.h"

namespace velmora {

bool use_file_secret_store()
{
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

std::optional<std::string> get_secret(SecretStore& store, std::string_view conn)
{
    auto password = store.read(conn);
    return password.ok() ? std::move(password).value() : std::nullopt;
}

Status db_set_password(SecretStore& store, std::string_view conn, std::string_view password)
{
    if (password.empty())
        return store.remove(conn);
    return store.write(conn, password);
}

bool db_has_password(SecretStore& store, std::string_view conn)
{
    return get_secret(store, conn).has_value();
}

} // namespace velmora
