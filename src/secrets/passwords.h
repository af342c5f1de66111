#pragma once

#include "base/result.h"
#include "config/records.h"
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

/// The password stored under a connection id, or none; every failure reads as none.
std::optional<std::string> get_secret(SecretStore&, std::string_view conn);

/// The password stored for this connection: none when the one under its id was saved for
/// another kind, host, port, user or database (`password_in`).
std::optional<std::string> get_secret(SecretStore&, DbConn const& conn);

/// The `db_set_password` command: stores a non-empty password, removes the stored one when
/// `password` is empty; fails with a text for the owner. With `saved_for` the password answers
/// only for that connection's address.
Status db_set_password(SecretStore&, std::string_view conn, std::string_view password,
    DbConn const* saved_for = nullptr);

/// The `db_has_password` command: whether a password is stored under the id that answers for
/// `asking` (for any connection when none is given).
bool db_has_password(SecretStore&, std::string_view conn, DbConn const* asking = nullptr);

} // namespace velmora
