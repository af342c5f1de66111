#pragma once

#include "secrets/secret_store.h"

#include <filesystem>

namespace velmora {

/// The test copy's store: `secrets.json` in the data directory, one JSON object from connection
/// id to password. The file is private to the owner (0600) and replaced atomically. A file
/// that exists but cannot be read as such an object is never overwritten: one broken or
/// half-restored file must not wipe every stored password.
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(std::filesystem::path data_dir);

    /// Where the store of a data directory keeps its passwords.
    static std::filesystem::path file_in(std::filesystem::path const& data_dir);

    Result<std::optional<std::string>> read(std::string_view conn) override;
    Status write(std::string_view conn, std::string_view password) override;
    Status remove(std::string_view conn) override;

private:
    Status update(std::string_view conn, std::optional<std::string_view> password);

    std::filesystem::path m_path;
};

} // namespace velmora
