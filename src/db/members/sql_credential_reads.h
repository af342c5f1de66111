#pragma once

#include "config/records.h"

#include <string_view>

namespace velmora {

/// Whether a MariaDB text names a credential store of its server (see
/// `reaches_credential_store`), read by the server's own tokens (`mariadb_tokens.h`): quoted and
/// qualified names count as their plain spelling, strings and comments do not, and versioned
/// executable comments are read both as code and not. PostgreSQL texts are decided on their
/// parse tree (`read_postgres_member_text`).
bool sql_reaches_credential_store(DbEngine engine, std::string_view database, std::string_view text);

/// Whether a table of a MariaDB listing of `database` is one of its credential stores.
bool is_mysql_credential_table(std::string_view database, std::string_view table);

} // namespace velmora
