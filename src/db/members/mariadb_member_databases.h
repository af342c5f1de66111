#pragma once

#include "db/sql/mariadb_tokens.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// The server's own schema (mysql, performance_schema, sys, information_schema) that `name` is
/// to the server, which compares these names without case and by its own case mapping ("ı" is
/// "I" to it): a name that any case mapping makes one of them is one.
std::optional<std::string_view> mariadb_server_schema(std::string_view name);

/// Whether the tokens of a member's MariaDB read (the text written anew, no comments) name a
/// database other than `database`, the connection's own, where the server reads a database:
/// the first part of a three-part name (db.t.c, db.t.*); the first part of a two-part name in a
/// table's place (after FROM and SHOW's IN, JOIN, STRAIGHT_JOIN, a comma of a FROM list, a "("
/// that opens tables, TABLE, DESCRIBE, DESC, EXPLAIN, VALUE FOR, and as the argument of the
/// sequence functions; not after a FROM inside a call's parentheses, as in TRIM or EXTRACT); a
/// single name after FROM or IN in SHOW, where SHOW reads it as a database (all but the table of
/// SHOW COLUMNS and SHOW INDEX); the name of SHOW CREATE DATABASE, which must be the
/// connection's own. The one allowed is `database`, byte for byte (the server may compare names
/// by case, so a name of other case may be another database); the server's own schemas are left
/// to their own check. A connection without a database of its own shares none, and names none.
/// A refusal is a Thai text naming the database reached.
std::optional<std::string> mariadb_other_database_refusal(std::string_view database,
    std::vector<MariadbToken> const& tokens);

} // namespace velmora
