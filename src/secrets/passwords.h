#pragma once

#include "base/result.h"
#include "secrets/secret_store.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// Whether passwords go to `secrets.json` rather than the Secret Service: a test copy
/// (VELMORA_DATA_DIR set) keeps them in its own data directory unless VELMORA_REAL_KEYCHAIN is
/// set too. Read anew at every call.
bool use_file_secret_store();

/// The file a test copy keeps its passwords in, or none when they go to the Secret Service
/// (the connection editor names where they go).
std::optional<std::filesystem::path> password_file(std::filesystem::path const& data_dir);

/// The store to use now, chosen from the environment; `data_dir` locates `secrets.json`.
std::unique_ptr<SecretStore> open_secret_store(std::filesystem::path const& data_dir);

/// The connection's stored password, or none; every failure reads as none.
std::optional<std::string> get_secret(SecretStore&, std::string_view conn);

/// The `db_set_password` command: stores a non-empty password, removes the stored one when
/// `password` is empty; fails with a text for the owner.
Status db_set_password(SecretStore&, std::string_view conn, std::string_view password);

/// The `db_has_password` command: whether `get_secret` finds a password.
bool db_has_password(SecretStore&, std::string_view conn);

} // namespace velmora
