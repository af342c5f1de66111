#pragma once

#include "config/records.h"

#include <string_view>

namespace velmora {

/// Whether an SQL text names a credential store of its server (see `reaches_credential_store`),
/// read by the engine's own tokens: quoted, schema-qualified and PostgreSQL's U& names count
/// as their plain spelling, strings and comments do not; MariaDB's text is read by the server's
/// own tokens (`mariadb_tokens.h`), with its versioned executable comments both as code and not.
bool sql_reaches_credential_store(DbEngine engine, std::string_view database, std::string_view text);

/// Whether a table of a MariaDB listing of `database` is one of its credential stores.
bool is_mysql_credential_table(std::string_view database, std::string_view table);

} // namespace velmora
